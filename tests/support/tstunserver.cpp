/*
 * Runs stund on two ports and keeps it only once it has answered. The constructor picks the ports,
 * starts the process and has answers() probe it; a failed round drops the process and sets both
 * ports back to 0, which lets the loop try again. After five failed rounds they stay 0 and
 * running() is false.
 */
#include "tstunserver.h"

#include "tudptestsocket.h"
#include "twaituntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {
const char* const kServer = "/usr/sbin/stund";

// A port the system hands out on 127.0.0.1 that is free on 127.0.0.2 too.
int freePortOnBoth()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        TUdpTestSocket first("127.0.0.1", 0);
        // Both sockets are closed by the time the caller has the number, so the server can bind
        // it, but another program may do so first.
        if (first.bound() && TUdpTestSocket("127.0.0.2", first.port()).bound())
            return first.port();
    }
    return 0;
}
}

TStunServer::TStunServer()
{
    for (int attempt = 0; attempt < 5 && _port == 0; ++attempt) {
        const int port = freePortOnBoth();
        const int other = freePortOnBoth();
        // The first search has released its port before the second begins, so both can give the
        // same number.
        if (port == 0 || other == 0 || other == port)
            continue;
        _process = std::make_unique<TChildProcess>(std::vector<std::string>{
            kServer, "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(port), "-o",
            std::to_string(other)});
        _port = port;
        _otherPort = other;
        if (!answers()) {
            _process.reset();
            _port = _otherPort = 0;
        }
    }
}

// Sends a bare Binding Request to the primary address until an answer comes,
// as long as the server runs.
bool TStunServer::answers()
{
    TUdpTestSocket client("127.0.0.1", 0);
    if (!client.bound())
        return false;
    const int fd = client.fd();
    std::mt19937 random{std::random_device{}()};
    std::vector<uint8_t> request(20, 0);
    // Type 0x0001 with length 0 makes a request of the 20-byte header alone; the random bytes from
    // 4 on tell requests apart.
    request[1] = 0x01;
    for (size_t i = 4; i < request.size(); ++i)
        request[i] = static_cast<uint8_t>(random());
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(_port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered = waitUntil([&] {
        // Ends the wait early; the second exited() check turns this into a failure.
        if (_process->exited())
            return true;
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            return false;
        uint8_t answer[2048];
        return ::recv(fd, answer, sizeof answer, 0) >= 20;
    }) && !_process->exited();
    return answered;
}
