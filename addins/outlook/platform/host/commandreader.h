#pragma once
#include "log/tloggerptr.h"

#include <functional>
#include <string>
#include <thread>

namespace wexmar {

// The running mail client's driver commands, read line by line from a file
// descriptor on a thread of its own, and its end. A "quit" line, SIGINT,
// SIGTERM or SIGHUP ends it. The end of the input does so only for a
// terminal (Ctrl-D): a mail client started by a program or a desktop
// launcher, whose input is /dev/null or a script, runs on after it.
class CommandReader
{
public:
    // Called on the reader's thread.
    using LineHandler = std::function<void(const std::string& line)>;
    using QuitHandler = std::function<void()>;

    // input stays the caller's; it must stay open until stop() returned.
    // The signals' handlers are this reader's from here until stop().
    CommandReader(int input, bool quitAtEnd, LineHandler onLine, QuitHandler onQuit);
    ~CommandReader();
    CommandReader(const CommandReader&) = delete;
    CommandReader& operator=(const CommandReader&) = delete;

    // Ends the thread (it reads nothing more) and gives the signals back
    // their default handling; for a second signal while the mail client shuts down.
    void stop();

private:
    void run();
    // Hands every whole line of _pending to the handler; false once "quit" was among them.
    bool takeLines();

    const int _input;
    const bool _quitAtEnd;
    LineHandler _onLine;
    QuitHandler _onQuit;
    // Read but not yet ended by a newline; the reader thread's alone.
    std::string _pending;
    TLoggerPtr _logger;
    // Written by stop() to wake the thread; both ends owned here.
    int _stop[2] = {-1, -1};
    std::thread _thread;
};

}
