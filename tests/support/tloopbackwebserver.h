#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A web server of the test's own on a free loopback port. Each connection
// gets a thread of its own, is read to the end of its request (head plus
// Content-Length body) and is answered with the bytes the handler returns;
// an empty answer keeps the connection silent until the server ends.
class TLoopbackWebServer
{
public:
    // The request as read and its number in the order requests arrived.
    using Handler = std::function<std::string(const std::string& request, std::size_t number)>;

    explicit TLoopbackWebServer(Handler handler);
    ~TLoopbackWebServer();
    TLoopbackWebServer(const TLoopbackWebServer&) = delete;
    TLoopbackWebServer& operator=(const TLoopbackWebServer&) = delete;

    uint16_t port() const { return _port; }
    std::string url(const std::string& path) const;
    // Every request read so far, in the order they arrived.
    std::vector<std::string> requests();

    // A whole HTTP/1.1 answer that closes the connection.
    static std::string answer(const std::string& status, const std::string& body,
                              const std::string& headers = std::string());
    // Answers the connections in turn with the given answers, then stays silent.
    static Handler inTurn(std::vector<std::string> answers);

private:
    void acceptLoop();
    void serve(int peer);
    std::string readRequest(int peer);

    Handler _handler;
    int _fd = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::mutex _mutex;
    std::vector<std::string> _requests;
    std::vector<std::thread> _connections;  // only the accepting thread adds
    std::thread _thread;
};
