/*
 * Takes in one message per receive() call, in two stages. readPort() waits on a named pipe for a
 * decimal port, then receive() connects to that port on loopback and reads up to the first zero
 * byte. The two stages share nothing but the port text. interrupt() may come from another thread,
 * so the current pipe is published under _pipeMutex for it to reach.
 */
#include "transport/ttransportipcsocketrx.h"

#include "base/tsocket.h"
#include "base/ttimings.h"
#include "log/tlogtext.h"

#include <cstring>

TTransportIPCSocketRx::TTransportIPCSocketRx(const std::string& name)
    : TTransportRx("\\\\.\\pipe\\" + name, "TTransportIPCSocketRx." + name), _name(name)
{
}

void TTransportIPCSocketRx::interrupt()
{
    // Set before looking at _pipe: readPort() publishes its pipe first and reads the flag after,
    // so whichever thread comes second sees the other and no interrupt is lost.
    _interrupted.store(true);
    std::lock_guard<std::mutex> guard(_pipeMutex);
    if (_pipe)
        _pipe->interrupt();
}

uint16_t TTransportIPCSocketRx::parsePort(const std::string& text)
{
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // The mask keeps a long run of digits from overflowing and leaves the low 16 bits exact,
        // so the result is the number modulo 65536: "8080x" gives 8080, "65616" gives 80, and text
        // with no leading digit gives 0.
        value = (value * 10 + static_cast<unsigned long>(c - '0')) & 0xFFFFFFul;
    }
    return static_cast<uint16_t>(value & 0xFFFF);
}

bool TTransportIPCSocketRx::readPort(std::string& text)
{
    LOG4CXX_TRACE(logger(), "Starting to create IPC pipe");
    auto pipe = std::make_shared<TNamedPipe>();
    {
        std::lock_guard<std::mutex> guard(_pipeMutex);
        _pipe = pipe;
    }
    if (_interrupted.load())
        pipe->interrupt();
    bool ok = pipe->create(_name);
    if (!ok) {
        LOG4CXX_ERROR(logger(), "Unable to create named pipe " << _name << " " << pipe->lastError());
    } else {
        LOG4CXX_TRACE(logger(), "Created listening IPC pipe");
        int state = 0;
        // Zero means no client yet, so the wait goes on in steps; a negative state ends it without
        // a port.
        while ((state = pipe->waitForClient(TTimings::get(TTimings::PipeWaitStep))) == 0) {
        }
        if (state < 0) {
            LOG4CXX_DEBUG(logger(), "Exiting _waitUntilIPCData in IPC_DISCONNECTED_STATE " << _name);
            ok = false;
        } else {
            char buffer[1024];
            long got = 0;
            // The writer sends the port and closes; wait for it in steps.
            for (int step = 0; step < 5 && !pipe->interrupted(); ++step) {
                got = pipe->read(buffer, sizeof(buffer), TTimings::get(TTimings::PipeWaitStep));
                // Only a time-out is worth another step; data or another error ends the loop.
                if (got != 0 || pipe->lastError() != ETIMEDOUT)
                    break;
            }
            if (got > 0) {
                text.assign(buffer, static_cast<std::size_t>(got));
                LOG4CXX_TRACE(logger(), "Received " << got << " bytes over IPC " << TLogText::loggable(text));
            } else {
                LOG4CXX_ERROR(logger(), "Read failed" << _name << " " << pipe->lastError());
                ok = false;
            }
        }
    }
    LOG4CXX_TRACE(logger(), "Disconnecting IPC pipe");
    pipe->disconnect();
    std::lock_guard<std::mutex> guard(_pipeMutex);
    _pipe.reset();
    return ok;
}

bool TTransportIPCSocketRx::receive()
{
    std::string text;
    if (!readPort(text))
        return false;
    const uint16_t port = parsePort(text);
    if (port == 0) {
        LOG4CXX_ERROR(logger(), "Received invalid port number " << TLogText::loggable(text));
        return false;
    }
    TSocket socket("127.0.0.1", port);
    if (!socket.connect()) {
        LOG4CXX_ERROR(logger(), "Unable to connect to provided port " << TLogText::loggable(text));
        return false;
    }
    if (!socket.poll(TTimings::get(TTimings::IpcConnectionWait))) {
        LOG4CXX_ERROR(logger(), "No data on socket");
        return false;
    }
    socket.setTimeout(TTimings::get(TTimings::MessageReadTimeout));
    std::string message;
    char buffer[1024];
    std::string::size_type end = std::string::npos;
    while (end == std::string::npos) {
        const std::size_t got = socket.recv(buffer, sizeof(buffer));
        if (got == 0)
            return false;
        message.append(buffer, got);
        end = message.find('\0');
        // Checked only while no terminator has been found, so a sender that never ends its message
        // cannot grow the buffer without bound.
        if (end == std::string::npos && message.size() > maxMessageSize()) {
            LOG4CXX_WARN(logger(), "message above " << maxMessageSize() << " bytes: dropped");
            return false;
        }
    }
    socket.close();
    // The terminator is passed on with the message, and bytes after it are dropped.
    deliverEnvelope(message.data(), end + 1, _junk);
    return true;
}
