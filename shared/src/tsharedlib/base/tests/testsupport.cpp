/*
 * Runs the two loopback servers the tests talk to and hands out a port on which nobody listens.
 * The HTTP server has one thread: the constructor opens the listener, serve() polls and accepts,
 * and answer() deals with one connection to its end before the next is taken. The answers and the
 * piece size are shared with that thread without a lock, so a test sets them before its client
 * connects. The FTP server is a vsftpd process working in a temporary folder; a setup step that
 * fails leaves its reason in _failure, and tests read that before they use the server.
 */
#include "base/tests/testsupport.h"

#include "base/ttimings.h"
#include "tloopbackserverprocess.h"
#include "tloopbacktcpport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {
// Every wait and period of the code under test runs at a tenth of its length.
const bool g_scaled = (TTimings::setScale(0.1), true);

// Binds port 0 so that the system picks a free port, then reads the number back with getsockname
// and returns it in host byte order. On failure the result is -1 and port keeps its old value.
int listenOnLoopback(unsigned short& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 8) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// send may take fewer bytes than offered, so the loop moves on by what was taken: if 600 of 1000
// bytes went out, the next call offers the last 400.
bool sendAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        // MSG_NOSIGNAL turns a peer that has closed into an error return; without it SIGPIPE would
        // end the test process.
        ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}
}

unsigned short unusedLoopbackPort()
{
    return TLoopbackTcpPort::freePort();
}

HttpTestServer::HttpTestServer()
{
    // Opened before the thread starts, because serve() reads _listener. From here on the system
    // queues connections, so a client may come before the first poll. If this fails, serve() ends
    // at once.
    _listener = listenOnLoopback(_port);
    _thread = std::thread(&HttpTestServer::serve, this);
}

HttpTestServer::~HttpTestServer()
{
    // The thread is joined before the listener is closed, so it cannot poll or accept on a
    // descriptor number that has since been given to something else.
    _stop = true;
    _thread.join();
    if (_listener >= 0)
        ::close(_listener);
}

void HttpTestServer::setAnswer(const std::string& path, const Answer& answer)
{
    _answers[path] = answer;
}

std::string HttpTestServer::url(const std::string& path) const
{
    // path is appended as it is, so it begins with a slash and equals the key given to
    // setAnswer().
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

void HttpTestServer::serve()
{
    while (!_stop && _listener >= 0) {
        pollfd fd{_listener, POLLIN, 0};
        // The short timeout lets the loop look at _stop when no client comes; a blocking accept
        // would hold up the join in the destructor.
        if (::poll(&fd, 1, 20) <= 0)
            continue;
        int connection = ::accept(_listener, nullptr, nullptr);
        if (connection >= 0) {
            answer(connection);
            ::close(connection);
        }
    }
}

void HttpTestServer::answer(int connection)
{
    std::string request;
    char buffer[1024];
    // The blank line that ends the head may be split over two reads, so the search covers all that
    // has arrived, not just the last piece.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd fd{connection, POLLIN, 0};
        // A client silent for two seconds is given up, since it would otherwise hold the only
        // serving thread.
        if (::poll(&fd, 1, 2000) <= 0)
            return;
        ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<size_t>(got));
    }
    // The path lies between the first two spaces: in "GET /a.txt HTTP/1.1" start is 4, the next
    // space is at 10, and the 6 characters between are "/a.txt". A query would be part of the key.
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    Answer reply;
    auto found = _answers.find(path);
    if (found != _answers.end())
        reply = found->second;
    else
        reply = Answer{404, "", "not found"};

    std::ostringstream head;
    // extraHeaders goes in as it stands, so each of its lines brings its own \r\n; the last \r\n
    // here is the blank line that ends the head.
    head << "HTTP/1.1 " << reply.status << " Status\r\n"
         << "Content-Length: " << reply.body.size() << "\r\n"
         << "Connection: close\r\n" << reply.extraHeaders << "\r\n";
    const std::string headText = head.str();
    if (!sendAll(connection, headText.data(), headText.size()))
        return;
    // A body of 2500 bytes with pieces of 1000 goes out as 1000, 1000 and 500; an empty body sends
    // nothing after the head. The piece size must be above 0, or offset would not advance.
    for (size_t offset = 0; offset < reply.body.size(); offset += _pieceSize) {
        const size_t length = std::min(_pieceSize, reply.body.size() - offset);
        if (!sendAll(connection, reply.body.data() + offset, length))
            return;
        // Let the client take each piece on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

FtpTestServer::FtpTestServer(bool tls)
{
    const char* const program = "/usr/sbin/vsftpd";
    if (::access(program, X_OK) != 0) {
        _failure = "vsftpd is not installed (scripts/install-deps)";
        return;
    }
    if (::geteuid() != 0) {
        _failure = "vsftpd's anonymous uploads need the tests to run as root";
        return;
    }
    passwd* ftpUser = ::getpwnam("ftp");
    if (!ftpUser) {
        _failure = "the system user \"ftp\" is missing";
        return;
    }
    _folder = makeTempFolder();
    // Only "incoming" is handed to the ftp user. The root keeps its owner and mode 0755, so an
    // anonymous upload into the root itself is refused.
    _root = _folder + "/root";
    ::mkdir(_root.c_str(), 0755);
    ::mkdir(uploadFolder().c_str(), 0755);
    ::chmod(_folder.c_str(), 0755);
    if (::chown(uploadFolder().c_str(), ftpUser->pw_uid, ftpUser->pw_gid) != 0) {
        _failure = "cannot hand the upload folder to the ftp user";
        return;
    }
    const std::string empty = _folder + "/empty";
    ::mkdir(empty.c_str(), 0755);

    // The key has no passphrase, so vsftpd can start unattended, and the address is in
    // subjectAltName because clients check it against the host in the URL.
    if (tls) {
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                    " -addext subjectAltName=IP:127.0.0.1 -keyout '" + _folder + "/key.pem' -out '" +
                                    certificateFile() + "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            _failure = "openssl could not make a test certificate";
            return;
        }
    }

    const std::string config = _folder + "/vsftpd.conf";
    // The port is known only inside this callback, so the configuration is written here, just
    // before the command that reads it is returned.
    _server = std::make_unique<TLoopbackServerProcess>([&](uint16_t port) {
        std::ofstream out(config);
        out << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port << "\n"
            << "background=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\n"
            << "anon_upload_enable=YES\nanon_mkdir_write_enable=NO\nanon_other_write_enable=NO\n"
            << "no_anon_password=YES\nanon_root=" << _root << "\nftp_username=ftp\n"
            << "secure_chroot_dir=" << empty << "\n"
            << "connect_from_port_20=NO\nport_enable=YES\npasv_enable=YES\n"
            << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
            << "xferlog_enable=NO\nvsftpd_log_file=" << _folder << "/vsftpd.log\n"
            << "pam_service_name=vsftpd\ncheck_shell=NO\n";
        if (tls)
            out << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                << "require_ssl_reuse=NO\nssl_ciphers=HIGH\nrsa_cert_file=" << certificateFile() << "\n"
                << "rsa_private_key_file=" << _folder << "/key.pem\n";
        else
            out << "ssl_enable=NO\n";
        // Closing flushes the file, so it is complete when vsftpd opens it.
        out.close();
        return std::vector<std::string>{program, config};
    });
    _port = _server->port();
    if (!_server->ready())
        _failure = "vsftpd did not start: " + fileText(_folder + "/vsftpd.log");
}

FtpTestServer::~FtpTestServer()
{
    // Reset by hand, because the member itself would be destroyed only after this body, when the
    // folder is already gone.
    _server.reset();
    removeFolder(_folder);
}

std::string FtpTestServer::uploadUrl() const
{
    return "ftp://127.0.0.1:" + std::to_string(_port) + "/incoming/";
}
