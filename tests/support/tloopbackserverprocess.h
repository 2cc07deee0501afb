#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TChildProcess;

// A server program a test runs on a loopback port of its own (openssl's
// s_server, vsftpd): ready once it accepts connections there. A port free
// when chosen may be taken by something beside the test before the server
// binds it; the server then ends at once and is started again on another.
class TLoopbackServerProcess
{
public:
    // The program's command line for a port; called again for each port tried.
    using Command = std::function<std::vector<std::string>(uint16_t port)>;
    explicit TLoopbackServerProcess(const Command& command);
    ~TLoopbackServerProcess();
    TLoopbackServerProcess(const TLoopbackServerProcess&) = delete;
    TLoopbackServerProcess& operator=(const TLoopbackServerProcess&) = delete;

    bool ready() const { return _ready; }
    uint16_t port() const { return _port; }

private:
    std::unique_ptr<TChildProcess> _child;  // ended with this object
    uint16_t _port = 0;
    bool _ready = false;
};
