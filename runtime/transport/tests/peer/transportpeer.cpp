// Sends numbered messages to another process:
//   zorbel_transport_peer socket <port> <count> <padding>
//   zorbel_transport_peer ipc <pipe name> <count> <padding>
#include "base/taprinit.h"
#include "command/tcommandmsgbase.h"
#include "platform/tnamedpipe.h"
#include "transport/ttransportipcsockettx.h"
#include "transport/ttransportsockettx.h"

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <iostream>
#include <memory>
#include <string>

namespace {
// Waits (bounded) until the receiver's pipe of that name is there.
bool pipeAppears(const std::string& name)
{
    const std::string path = TNamedPipe::pathOf(name);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat info{};
    while (::stat(path.c_str(), &info) != 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::unique_ptr<TCommandMsgBase> numbered(int n, std::size_t padding)
{
    const std::string text = "<TMsg Type=\"/Msg/" + std::to_string(n) + "\"><TReq><Pad>" +
                             std::string(padding, 'x') + "</Pad></TReq></TMsg>";
    std::unique_ptr<TCommandMsgBase> message(new TCommandMsgBase());
    message->fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
    return message;
}
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " socket|ipc <port|name> <count> <padding>\n";
        return 2;
    }
    TAprInit::ensure();
    const std::string mode = argv[1];
    const int count = std::atoi(argv[3]);
    const std::size_t padding = static_cast<std::size_t>(std::atoi(argv[4]));
    std::unique_ptr<TTransportTx> sender;
    if (mode == "socket")
        sender.reset(new TTransportSocketTx("127.0.0.1", static_cast<uint16_t>(std::atoi(argv[2]))));
    else if (mode == "ipc")
        sender.reset(new TTransportIPCSocketTx(argv[2], 0));
    else
        return 2;
    if (!sender->open())
        return 1;
    for (int i = 0; i < count; ++i) {
        // The receiver makes its pipe anew for each message; the sender's
        // one retry must not be what a loaded machine's slowness decides.
        if (mode == "ipc" && !pipeAppears(argv[2]))
            return 1;
        sender->send(numbered(i, padding));
    }
    sender->close();
    return 0;
}
