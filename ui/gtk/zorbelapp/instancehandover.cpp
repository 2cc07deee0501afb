/*
 * Lets a later start of the program ask the running one to open, by a short message through a
 * named pipe. The running one listens on its own thread, and its callback is called there, not on
 * the thread that made the object.
 */
#include "instancehandover.h"

#include "base/ttimings.h"
#include "singleinstanceguard.h"

#include <cstring>

namespace {
const char kOpen[] = "open\n";
}

std::string InstanceHandover::socketName()
{
    return std::string(SingleInstanceGuard::kProgramName) + ".sock";
}

InstanceHandover::InstanceHandover(OpenRequest onOpen) : _onOpen(std::move(onOpen))
{
    _serving = _pipe.create(socketName());
    if (_serving)
        _thread = std::thread([this] { serve(); });
}

InstanceHandover::~InstanceHandover()
{
    // The order matters: the interrupt ends the wait, the join lets the thread finish, and only
    // then is the pipe taken down.
    _pipe.interrupt();
    if (_thread.joinable())
        _thread.join();
    _pipe.disconnect();
}

void InstanceHandover::serve()
{
    const int64_t step = TTimings::get(TTimings::HandoverWaitStep);
    while (!_pipe.interrupted()) {
        // Asleep until a peer comes or the destructor interrupts.
        const int waited = _pipe.waitForClient(TNamedPipe::kNoLimit);
        if (waited < 0)
            return;
        if (waited == 0)
            continue;
        char buffer[16] = {};
        // One byte stays zero as the terminator strcmp needs.
        const long got = _pipe.read(buffer, sizeof buffer - 1, step);
        _pipe.close();
        if (got == static_cast<long>(std::strlen(kOpen)) && std::strcmp(buffer, kOpen) == 0 && _onOpen)
            _onOpen();
    }
}

bool InstanceHandover::requestOpen()
{
    TNamedPipe pipe;
    if (pipe.open(socketName()) != TNamedPipe::Opened)
        return false;
    return pipe.write(kOpen, std::strlen(kOpen));
}
