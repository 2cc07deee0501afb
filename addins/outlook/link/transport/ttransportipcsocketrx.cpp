/*
 * Receives a message in two steps: readPort() creates the named pipe and takes the text a client
 * writes there, then readMessage() connects to the loopback port named in it, reads up to a NUL
 * and dispatches the result. A call that fails at either step simply returns, and the caller is
 * expected to call again. The active flag stops further calls, and the pipe mutex guards the
 * pointer through which another thread interrupts a waiting pipe.
 */
#include "link/transport/ttransportipcsocketrx.h"

#include "base/tsocket.h"
#include "base/ttimings.h"
#include "link/transport/taddinchannels.h"
#include "log/tlogtext.h"
#include "platform/tloopbacklistener.h"
#include "platform/tnamedpipe.h"

#include <apr_time.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace wexmar {

TTransportIPCSocketRx::TTransportIPCSocketRx(const std::string& pipeName)
    : TTransport("\\\\.\\pipe\\" + pipeName, "TTransportIPCSocketRx." + pipeName, INBOUND), _pipeName(pipeName)
{
}

bool TTransportIPCSocketRx::_connect()
{
    // Makes the receiver usable again after interrupt() or a disconnect; a new receiver starts
    // active and needs no connect.
    _active.store(true);
    return true;
}

bool TTransportIPCSocketRx::_disconnect()
{
    // Only stops later calls; a receive already waiting on its pipe is woken by interrupt().
    _active.store(false);
    return true;
}

bool TTransportIPCSocketRx::_send(const char*, std::size_t)
{
    LOG4CXX_FATAL(logger(), "_send should never be called on IPCSocket transport");
    return false;
}

void TTransportIPCSocketRx::interrupt()
{
    // Cleared before the mutex is taken: readPort() tests the flag under that mutex before it
    // publishes its pipe, so it either sees the flag or leaves a pipe here to interrupt.
    _active.store(false);
    std::lock_guard<std::mutex> guard(_pipeMutex);
    if (_pipe)
        _pipe->interrupt();
    _wake.notify_all();
}

uint16_t TTransportIPCSocketRx::parsePort(const std::string& text)
{
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Checked at each digit, so the value never grows beyond 655,359 and cannot overflow.
        // "65536" reaches 6553 * 10 + 6, which is above 65535, and gives 0, the value receive()
        // rejects.
        if (value > 0xFFFF)
            return 0;
    }
    return static_cast<uint16_t>(value);
}

bool TTransportIPCSocketRx::readPort(std::string& text)
{
    LOG4CXX_TRACE(logger(), "Starting to create IPC pipe");
    auto pipe = std::make_shared<TNamedPipe>();
    {
        std::lock_guard<std::mutex> guard(_pipeMutex);
        if (!_active.load())
            return false;
        _pipe = pipe;
    }
    bool ok = pipe->create(_pipeName);
    if (!ok) {
        LOG4CXX_ERROR(logger(), "Unable to create named pipe " << name() << " " << pipe->lastError());
        // The server thread calls again at once: without a pipe it would spin.
        std::unique_lock<std::mutex> lock(_pipeMutex);
        _wake.wait_for(lock, std::chrono::microseconds(TTimings::get(TTimings::PipeWaitStep)),
                       [this] { return !_active.load(); });
    } else {
        LOG4CXX_INFO(logger(), "Created listening IPC pipe " << name());
        int state = 0;
        // 0 means that a step passed without a client; a negative state means that the pipe was
        // interrupted or failed.
        while ((state = pipe->waitForClient(TTimings::get(TTimings::PipeWaitStep))) == 0) {
        }
        if (state < 0) {
            LOG4CXX_DEBUG(logger(), "Exiting _waitUntilIPCData in IPC_DISCONNECTED_STATE " << name());
            ok = false;
        } else {
            // One byte over the cap tells an overrun from a full message.
            char buffer[channels::kPipeMessageCap + 1];
            std::size_t got = 0;
            // One deadline covers all the reads, so a client that writes in small pieces cannot
            // extend it.
            const int64_t deadline = apr_time_now() + TTimings::get(TTimings::AddinPipeReadWait);
            while (got < sizeof buffer && !pipe->interrupted()) {
                const int64_t left = deadline - apr_time_now();
                if (left <= 0)
                    break;
                const long n = pipe->read(buffer + got, sizeof buffer - got, left);
                // Ends the text without rejecting it: whatever arrived before still counts, so
                // "94" and "50" read separately give "9450".
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            if (got > channels::kPipeMessageCap) {
                LOG4CXX_ERROR(logger(), "pipe message above " << channels::kPipeMessageCap << " bytes: dropped");
                ok = false;
            } else if (got > 0) {
                text.assign(buffer, got);
                LOG4CXX_TRACE(logger(), "Received " << got << " bytes over IPC " << TLogText::loggable(text));
            } else {
                LOG4CXX_ERROR(logger(), "Read failed" << name() << " " << pipe->lastError());
                ok = false;
            }
        }
    }
    LOG4CXX_TRACE(logger(), "Disconnecting IPC pipe");
    pipe->disconnect();
    // The pointer is cleared under the mutex, so that interrupt() never meets a half-reset one.
    std::lock_guard<std::mutex> guard(_pipeMutex);
    _pipe.reset();
    return ok;
}

void TTransportIPCSocketRx::receive()
{
    if (!_active.load()) {
        LOG4CXX_DEBUG(logger(), "recv called on inactive transport");
        return;
    }
    std::string text;
    if (!readPort(text))
        return;
    const uint16_t port = parsePort(text);
    if (port == 0) {
        LOG4CXX_ERROR(logger(), "Received invalid port number " << TLogText::loggable(text));
        return;
    }
    readMessage(port);
}

void TTransportIPCSocketRx::readMessage(uint16_t port)
{
    switch (TLoopbackListener::ownerOf(port)) {
    case TLoopbackListener::Owner::ThisUser:
        break;
    case TLoopbackListener::Owner::Nobody:
        LOG4CXX_WARN(logger(), "error connecting to socket - the runtime no longer listens on port " << port);
        return;
    // Takes in an owner that cannot be determined too: only a definite ThisUser leads to a
    // connection.
    default:
        _refusals.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(logger(), "data port " << port << " refused: its listener is not of this user" << since);
        });
        return;
    }
    TSocket socket("127.0.0.1", port);
    socket.setTimeout(TTimings::get(TTimings::IpcConnectionWait));
    if (!socket.connect()) {
        LOG4CXX_WARN(logger(), "error connecting to socket");
        return;
    }
    LOG4CXX_TRACE(logger(), "Connected to port " << port);
    const int64_t deadline = apr_time_now() + TTimings::get(TTimings::MessageReadTimeout);
    std::string message;
    char buffer[2048];
    std::string::size_type end = std::string::npos;
    while (end == std::string::npos) {
        const int64_t left = deadline - apr_time_now();
        // Polls for just the time left of the whole message's deadline, so slow pieces do not
        // renew it.
        if (left <= 0 || !socket.poll(left)) {
            LOG4CXX_WARN(logger(), "error on RX: no whole message within the deadline");
            return;
        }
        const std::size_t got = socket.recv(buffer, sizeof buffer);
        // The connection ended before a NUL came; the partial message is discarded.
        if (got == 0)
            return;
        // Only the new bytes are searched, as the earlier ones are known to hold no NUL.
        const std::size_t from = message.size();
        message.append(buffer, got);
        end = message.find('\0', from);
        // Tested after each piece, so the buffer exceeds the cap by at most one read of 2,048
        // bytes.
        if (end == std::string::npos && message.size() > channels::kMessageSizeCap) {
            LOG4CXX_ERROR(logger(), "message above " << channels::kMessageSizeCap << " bytes: dropped");
            return;
        }
    }
    // Closed before the handlers run, since the sender may be waiting for this close before it
    // lets go of its own end.
    socket.close();
    LOG4CXX_TRACE(logger(), "Received " << TLogText::loggable(message.substr(0, end)));
    dispatch(message.data(), message.size());
}

}
