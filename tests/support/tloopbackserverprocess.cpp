/*
 * Starts a server on a free port and polls it until it accepts a connection, ends or 30 seconds
 * pass; only an early end leads to another of the five tries.
 */
#include "tloopbackserverprocess.h"

#include "tchildprocess.h"
#include "tloopbacktcpport.h"
#include "twaituntil.h"

TLoopbackServerProcess::TLoopbackServerProcess(const Command& command)
{
    for (int attempt = 0; attempt < 5 && !_ready; ++attempt) {
        _port = TLoopbackTcpPort::freePort();
        if (_port == 0)
            break;
        _child = std::make_unique<TChildProcess>(command(_port));
        if (!_child->started())
            break;
        bool ended = false;
        // Loading a key can take a while on a busy machine.
        waitUntil(
            [&] {
                // An ended child is ruled out first, as another program may then be answering on
                // the port.
                ended = _child->exited();
                _ready = !ended && TLoopbackTcpPort::accepts(_port);
                return ended || _ready;
            },
            std::chrono::seconds(30));
        if (!ended && !_ready)
            break;
    }
    if (!_ready)
        _port = 0;
}

TLoopbackServerProcess::~TLoopbackServerProcess() = default;
