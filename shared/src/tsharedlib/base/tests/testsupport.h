#pragma once
// Shared helpers of the base tests: private folders, bounded waits, and two
// stand-in servers on the loopback interface (a small HTTP server and a
// private vsftpd).
#include "base/ttimings.h"
#include "tfileprobe.h"
#include "ttempfolder.h"
#include "tloopbackserverprocess.h"
#include "twaituntil.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>


// While it lives, the pool's hand-over time is a second: work that should
// count as quick does so even on a loaded machine or under a sanitizer.
struct SecondToHandOver
{
    double old = TTimings::scale();
    SecondToHandOver() { TTimings::setScale(500); }
    ~SecondToHandOver() { TTimings::setScale(old); }
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released),
// above the range of ephemeral ports where one is free.
unsigned short unusedLoopbackPort();

// Answers each request on 127.0.0.1 by its path; the body goes out in pieces
// of pieceSize bytes. Unknown paths get 404.
class HttpTestServer
{
public:
    struct Answer {
        int status = 200;
        std::string extraHeaders;
        std::string body;
    };

    HttpTestServer();
    ~HttpTestServer();
    void setAnswer(const std::string& path, const Answer& answer);
    void setPieceSize(size_t size) { _pieceSize = size; }
    unsigned short port() const { return _port; }
    std::string url(const std::string& path) const;

private:
    void serve();
    void answer(int connection);

    int _listener = -1;
    unsigned short _port = 0;
    std::atomic<bool> _stop{false};
    size_t _pieceSize = 1000;
    std::map<std::string, Answer> _answers;
    std::thread _thread;
};

// A private vsftpd on a free loopback port that accepts anonymous uploads
// into the folder "incoming" under its own root.
class FtpTestServer
{
public:
    // With tls, the server demands TLS for logins and data, with a fresh
    // self-signed certificate for 127.0.0.1 (certificateFile()).
    explicit FtpTestServer(bool tls = false);
    ~FtpTestServer();
    // Empty when the server could start; otherwise why not.
    const std::string& failure() const { return _failure; }
    unsigned short port() const { return _port; }
    std::string uploadUrl() const;
    std::string uploadFolder() const { return _root + "/incoming"; }
    std::string certificateFile() const { return _folder + "/cert.pem"; }

private:
    std::string _folder;
    std::string _root;
    unsigned short _port = 0;
    std::unique_ptr<TLoopbackServerProcess> _server;  // ended before the folder goes
    std::string _failure;
};
