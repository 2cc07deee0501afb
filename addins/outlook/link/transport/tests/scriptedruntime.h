#pragma once
// The runtime's side of the links as a test plays it: plain loopback sockets
// and the pipe stand-in, no runtime code.
#include "base/tsocket.h"
#include "platform/tnamedpipe.h"

#include <apr_time.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace wexmar {
namespace test {

// A private pipe folder for the test program's life.
class PrivateRuntimeDir
{
public:
    PrivateRuntimeDir()
    {
        char pattern[] = "/tmp/wexmar-link-XXXXXX";
        if (::mkdtemp(pattern))
            _root = pattern;
        ::setenv("XDG_RUNTIME_DIR", _root.c_str(), 1);
    }
    ~PrivateRuntimeDir()
    {
        ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(_root, ignored);
    }
    const std::string& root() const { return _root; }

private:
    std::string _root;
};

// Sends one message as the runtime does: a data port listening, its number
// on the pipe, the text and a NUL on the connection the receiver opens.
inline bool pipeSend(const std::string& pipeName, const std::string& message)
{
    TSocket listener("127.0.0.1", 0);
    if (!listener.bindAndListen(1))
        return false;
    const std::string port = std::to_string(listener.boundPort());
    bool written = false;
    const int64_t end = apr_time_now() + 10 * APR_USEC_PER_SEC;
    while (!written && apr_time_now() < end) {
        TNamedPipe pipe;
        if (pipe.open(pipeName) == TNamedPipe::Opened)
            written = pipe.write(port.data(), port.size());
        else
            ::usleep(1000);
    }
    if (!written || !listener.poll(10 * APR_USEC_PER_SEC))
        return false;
    bool sent = false;
    listener.accept(
        [&](std::unique_ptr<TSocket> connection, void*) {
            sent = connection && connection->send(message.c_str(), message.size() + 1);
            return true;
        },
        nullptr);
    return sent;
}

// A TCP listener that takes whole messages, one per connection.
class TcpEnd
{
public:
    explicit TcpEnd(uint16_t port = 0) : _socket("127.0.0.1", port) { _listening = _socket.bindAndListen(8); }
    bool listening() const { return _listening; }
    uint16_t port() { return _socket.boundPort(); }
    // The next message (without its NUL); "" when none came in time.
    std::string next(int64_t timeout = 10 * APR_USEC_PER_SEC)
    {
        std::string text;
        if (!_socket.poll(timeout))
            return text;
        _socket.accept(
            [&](std::unique_ptr<TSocket> connection, void*) {
                char buffer[4096];
                connection->setTimeout(10 * APR_USEC_PER_SEC);
                for (;;) {
                    const std::size_t got = connection->recv(buffer, sizeof buffer);
                    if (got == 0)
                        break;
                    text.append(buffer, got);
                    if (text.find('\0') != std::string::npos)
                        break;
                }
                return true;
            },
            nullptr);
        const auto nul = text.find('\0');
        return nul == std::string::npos ? std::string() : text.substr(0, nul);
    }

private:
    TSocket _socket;
    bool _listening = false;
};

}
}
