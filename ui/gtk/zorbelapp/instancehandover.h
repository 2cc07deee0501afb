#pragma once
#include "platform/tnamedpipe.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// How a second start hands over to the running copy: a socket in the user's
// private folder (beside the presence lock) that takes one command, "open"
// (open the window). Only processes of the same user are served.
class InstanceHandover
{
public:
    using OpenRequest = std::function<void()>;

    // Serves the socket on a thread of its own; onOpen runs on that thread.
    explicit InstanceHandover(OpenRequest onOpen);
    ~InstanceHandover();
    InstanceHandover(const InstanceHandover&) = delete;
    InstanceHandover& operator=(const InstanceHandover&) = delete;

    bool serving() const { return _serving; }

    // Sent by a second start; true when the running copy took the command.
    static bool requestOpen();
    static std::string socketName();

private:
    void serve();

    OpenRequest _onOpen;
    TNamedPipe _pipe;
    bool _serving = false;
    std::thread _thread;
};
