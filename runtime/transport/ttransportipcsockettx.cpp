/*
 * Sends a message by offering a loopback port and waiting for the receiver to come and fetch it.
 * sendData() listens first, then writePort() announces the port through the named pipe, then
 * connections are accepted until one belongs to the same user or the deadline passes. Nothing is
 * reported to the caller: a send that fails or is stopped ends in a log line and the message is
 * not queued again.
 */
#include "transport/ttransportipcsockettx.h"

#include "base/tsocket.h"
#include "base/tstoprequest.h"
#include "base/ttimings.h"
#include "log/tlogtext.h"
#include "platform/tloopbackpeer.h"
#include "platform/tnamedpipe.h"

#include <apr_network_io.h>
#include <apr_portable.h>
#include <apr_time.h>

#include <algorithm>
#include <chrono>

TTransportIPCSocketTx::TTransportIPCSocketTx(const std::string& name, uint16_t port)
    : TTransportTx("\\\\.\\pipe\\" + name, "IPC." + name), _name(name), _port(port)
{
}

bool TTransportIPCSocketTx::writePort(const std::string& port)
{
    using Clock = std::chrono::steady_clock;
    bool retried = false;
    Clock::time_point busySince{};
    bool busy = false;
    for (;;) {
        // A fresh pipe object for each attempt, so nothing of a failed open carries over into the
        // next.
        TNamedPipe pipe;
        const TNamedPipe::OpenResult result = pipe.open(_name);
        if (result == TNamedPipe::Opened) {
            if (!pipe.write(port.data(), port.size())) {
                LOG4CXX_ERROR(logger(), "Unable to write to pipe " << _name);
                return false;
            }
            return true;
        }
        // A busy pipe is tried again until PipeBusyWait has passed since the first busy answer;
        // busySince is set once and not moved by later attempts.
        if (result == TNamedPipe::Busy) {
            if (!busy) {
                busy = true;
                busySince = Clock::now();
            }
            if (Clock::now() - busySince > std::chrono::microseconds(TTimings::get(TTimings::PipeBusyWait))) {
                LOG4CXX_ERROR(logger(), "Waited 2 seconds but still unable to open pipe " << _name);
                return false;
            }
            if (TStopRequest::pause(10000))
                return stopped();
            continue;
        }
        // A missing pipe gets one second chance, as the receiver may be between two exchanges; a
        // second NotFound falls through to giving up.
        if (result == TNamedPipe::NotFound && !retried) {
            LOG4CXX_DEBUG(logger(), "Unable to open pipe, file not found " << _name
                          << " sleeping for 2 seconds and trying again");
            retried = true;
            if (TStopRequest::pause(TTimings::get(TTimings::PipeOpenRetryWait)))
                return stopped();
            continue;
        }
        // Other failures are not tried again without bound.
        LOG4CXX_WARN(logger(), "Unable to connect to pipe, giving up " << _name << " " << pipe.lastError());
        return false;
    }
}

bool TTransportIPCSocketTx::stopped()
{
    LOG4CXX_DEBUG(logger(), "not sent to pipe " << _name << ": its sender stops");
    return false;
}

void TTransportIPCSocketTx::sendData(const char* bytes, std::size_t length)
{
    if (TStopRequest::current()) {
        stopped();
        return;
    }
    // Must be listening before the port is announced, because the receiver connects once, right
    // after reading it, and gives up if refused.
    TSocket listener("127.0.0.1", _port);
    // Room for the receiver's connection behind others that come first.
    if (!listener.bindAndListen(64)) {
        LOG4CXX_FATAL(logger(), "Unable to bind to port " << _port);
        return;
    }
    // Asked from the socket because _port may be 0, where the real number is known only after
    // binding.
    const uint16_t port = listener.boundPort();
    if (!writePort(std::to_string(port)))
        return;
    // Any local user can reach the port: only a connection of this user gets
    // the data, others are dropped while the wait lasts.
    const int64_t deadline = apr_time_now() + TTimings::get(TTimings::IpcConnectionWait);
    bool sent = false;
    bool ours = false;
    bool accepted = true;
    while (accepted && !ours) {
        // In steps: a stop of the sender's work ends the wait.
        const int64_t left = deadline - apr_time_now();
        // Each poll lasts at most one step and never beyond the deadline; when it finds nothing,
        // the stop request is checked and the time left is worked out again.
        if (left > 0 && !listener.poll(std::min(left, TTimings::get(TTimings::IpcStopCheckStep)))) {
            if (TStopRequest::current()) {
                stopped();
                return;
            }
            continue;
        }
        if (left <= 0) {
            LOG4CXX_FATAL(logger(), "Waited for " << TTimings::get(TTimings::IpcConnectionWait)
                          << " no connection on socket detected");
            return;
        }
        accepted = listener.accept(
            [&](std::unique_ptr<TSocket> connection, void*) {
                if (!connection) {
                    LOG4CXX_FATAL(logger(), "Error receiving connection " << port);
                    return false;
                }
                apr_os_sock_t fd = -1;
                if (!connection->_getSocket() || apr_os_sock_get(&fd, connection->_getSocket()) != APR_SUCCESS ||
                    !TLoopbackPeer::isSameUser(fd)) {
                    _refusals.note([&](const TThrottledLine::Since& since) {
                        LOG4CXX_WARN(logger(), "connection on data port " << port << " refused: not of this user"
                                                                          << since);
                    });
                    // A refused connection leaves ours unset, so the loop waits on for the right
                    // one under the same deadline.
                    return true;
                }
                // Set before sending: once the right peer has come the loop ends even if the send
                // fails, and sent alone tells the two outcomes apart.
                ours = true;
                connection->setTimeout(TTimings::get(TTimings::SocketTimeout));
                sent = connection->send(bytes, length);
                return true;
            },
            nullptr);
    }
    if (!accepted)
        LOG4CXX_FATAL(logger(), "Unable to listed " << port);
    else if (sent)
        LOG4CXX_TRACE(logger(), "--> TX: " << TLogText::loggable(std::string(bytes, length ? length - 1 : 0)));
    else
        LOG4CXX_FATAL(logger(), "Unable to write to socket " << port);
}
