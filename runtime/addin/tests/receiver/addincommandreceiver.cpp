// The add-in's end of the runtime's command link, for the runtime's tests:
// the add-in's own command tree and transports, the add-in's presence lock
// held while it runs. Each command is printed as one line
//   <path> <the request's text on one line>
// and answered 200; "hold" keeps the answers back until "answer" lets one go
// (or "free" all, then and later). "drop-lock" and "take-lock" let go of the
// presence lock and take it again; end of input ends the program.
//   zorbel_addin_command_receiver <port offset>
#include "link/base/tstatus.h"
#include "link/command/tifcommand.h"
#include "link/transport/taddinchannels.h"
#include "link/transport/ttransportipcsocketrx.h"
#include "link/transport/ttransporttcp.h"
#include "log/tlogconfig.h"
#include "platform/tnamedlock.h"

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

namespace {
using namespace wexmar;

std::mutex g_print;

void print(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_print);
    std::cout << line << std::endl;
}

// Holds answers back while closed.
class Gate
{
public:
    void hold()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _open = false;
    }
    void free()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _open = true;
        _changed.notify_all();
    }
    void letOneGo()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        ++_passes;
        _changed.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait(lock, [this] { return _open || _passes > 0; });
        if (!_open)
            --_passes;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _open = true;
    int _passes = 0;
};

class RecordingVerb : public TIfCommandVerb
{
public:
    RecordingVerb(const std::string& path, Gate& gate) : TIfCommandVerb("POST"), _path(path), _gate(gate) {}
    int32_t execute(wexmar::TXMLDoc& request, TResponse&) override
    {
        std::string text = request.toString();
        for (char& c : text)
            if (c == '\n' || c == '\r')
                c = ' ';
        print(_path + " " + text);
        _gate.pass();
        return STATUS_OK;
    }

private:
    const std::string _path;
    Gate& _gate;
};

struct Transports
{
    explicit Transports(int32_t offset)
        : pipe(channels::kCommandPipe),
          answers("127.0.0.1", channels::port(channels::kCommandAnswerPort, offset), "receiver-out")
    {
    }
    TTransportIPCSocketRx pipe;
    TTransportTCP answers;
};

class Receiver : private Transports, public TIfCommand
{
public:
    Receiver(int32_t offset, Gate& gate) : Transports(offset), TIfCommand("receiver", &pipe, &answers), _gate(gate)
    {
        addServer();
    }
    ~Receiver() override
    {
        if (IsStarted())
            Stop();
        Terminate();
    }

protected:
    void registerCommands() override
    {
        for (const char* path : {"BookMeeting", "OpenContactWindow", "SetFreeBusy", "SynchronizeContacts",
                                 "Contacts/AddIn", "CalendarEvent", "Hello", "Goodbye"})
            addVerb(path, std::make_unique<RecordingVerb>(path, _gate));
    }

private:
    Gate& _gate;
};
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: zorbel_addin_command_receiver <port offset>" << std::endl;
        return 2;
    }
    TLogConfig::configureConsole();
    Gate gate;
    Receiver receiver(std::atoi(argv[1]), gate);
    if (!receiver.Initialize())
        return 1;
    receiver.Start();
    if (!receiver.IsStarted()) {
        std::cerr << "the receiver did not start" << std::endl;
        return 1;
    }
    TNamedLock presence(channels::kAddinLock);
    if (!presence.tryAcquire()) {
        std::cerr << "the add-in's lock is held elsewhere" << std::endl;
        return 1;
    }
    print("ready");
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "hold")
            gate.hold();
        else if (line == "answer")
            gate.letOneGo();
        else if (line == "free")
            gate.free();
        else if (line == "drop-lock")
            presence.release();
        else if (line == "take-lock")
            presence.tryAcquire();
        print("done " + line);
    }
    gate.free();
    return 0;
}
