/*
 * Serves scripted HTTP answers to a test over loopback. One thread accepts connections and starts
 * another for each, which reads the request, stores it under the mutex and passes it to the
 * handler with its number. The handler runs outside the mutex, so several threads may call it at
 * the same moment. The waiting loops look at _stop every 10 or 20 milliseconds, which lets the
 * destructor join the threads.
 */
#include "tloopbackwebserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>

TLoopbackWebServer::TLoopbackWebServer(Handler handler) : _handler(std::move(handler))
{
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 here, so the system picks a free one, which getsockname then reports.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(_fd, 8);
    socklen_t size = sizeof(address);
    ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size);
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { acceptLoop(); });
}

TLoopbackWebServer::~TLoopbackWebServer()
{
    // The accepting thread is joined first: until it has ended it may still add to _connections.
    _stop = true;
    _thread.join();
    for (std::thread& connection : _connections)
        connection.join();
    ::close(_fd);
}

std::string TLoopbackWebServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

std::vector<std::string> TLoopbackWebServer::requests()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _requests;
}

std::string TLoopbackWebServer::answer(const std::string& status, const std::string& body, const std::string& headers)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
           headers + "\r\n" + body;
}

TLoopbackWebServer::Handler TLoopbackWebServer::inTurn(std::vector<std::string> answers)
{
    return [answers = std::move(answers)](const std::string&, std::size_t number) {
        // number counts from 0; past the last answer the empty string makes serve hold the
        // connection open.
        return number < answers.size() ? answers[number] : std::string();
    };
}

void TLoopbackWebServer::acceptLoop()
{
    while (!_stop) {
        pollfd entry{_fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        const int peer = ::accept(_fd, nullptr, nullptr);
        if (peer >= 0)
            _connections.emplace_back([this, peer] { serve(peer); });
    }
}

void TLoopbackWebServer::serve(int peer)
{
    const std::string request = readRequest(peer);
    std::size_t number;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Size and append share one lock, so number is also the request's index in _requests.
        number = _requests.size();
        _requests.push_back(request);
    }
    const std::string reply = _handler(request, number);
    while (reply.empty() && !_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(peer);
}

std::string TLoopbackWebServer::readRequest(int peer)
{
    std::string request;
    char buffer[4096];
    while (!_stop) {
        pollfd entry{peer, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        const ssize_t got = ::recv(peer, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
        const std::string::size_type end = request.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        std::string head = request.substr(0, end);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        std::size_t length = 0;
        const std::string::size_type at = head.find("\r\ncontent-length:");
        // 17 is the length of the searched text, so parsing starts after the colon; stoul skips
        // the space.
        if (at != std::string::npos)
            length = std::stoul(head.substr(at + 17));
        // With the head ending at 50 and a length of 5, the request is whole at 59 bytes, 4 of
        // them the blank line's.
        if (request.size() >= end + 4 + length)
            break;
    }
    return request;
}
