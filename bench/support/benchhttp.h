/*
 * Starts a web server on loopback, waits until it accepts connections, and measures exchanges over
 * HTTP. Nginx takes its port from freePort, writes its configuration and spawns the server;
 * started() then polls that port through waitAccepting and should be true before load is sent.
 * runWrk runs the external wrk program for throughput and latency, while curlPost makes a single
 * exchange inside the process. Their failures come back as zero figures or an empty string, so
 * callers have to check the results.
 */
#pragma once
// HTTP benchmarks on loopback: free ports, wrk runs, POSTs and a private nginx.
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace benchhttp {

inline uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system to pick an unused one, which getsockname then reads back.
    // The socket is closed before returning, so the port is not held for the caller.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool waitAccepting(uint16_t port)
{
    for (int i = 0; i < 500; ++i) {
        // A new socket for each try, as POSIX leaves a socket's state unspecified after a failed
        // connect. 500 tries with 10 ms pauses give the server about five seconds.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct WrkResult
{
    double requestsPerSecond = 0;
    double latencyMs = 0;  // the mean
};

// Runs wrk (one request per connection) with an optional Lua script for
// ZORBEL_BENCH_SECONDS, else for seconds; zero values when it gave no result.
inline WrkResult runWrk(const std::string& url, const std::string& script = std::string(), int connections = 8,
                        int seconds = 3)
{
    const char* asked = std::getenv("ZORBEL_BENCH_SECONDS");
    // The defaults give "wrk -t2 -c8 -d3s"; a single connection gets one thread, because wrk
    // refuses more threads than connections.
    std::string command = "wrk -t" + std::to_string(connections < 2 ? 1 : 2) + " -c" + std::to_string(connections) + " -d" +
                          std::string(asked ? asked : std::to_string(seconds)) + "s -H 'Connection: close' ";
    if (!script.empty())
        command += "-s '" + script + "' ";
    command += "'" + url + "' 2>&1";
    WrkResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::string output;
    char buffer[1024];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    ::pclose(pipe);
    const std::string::size_type rps = output.find("Requests/sec:");
    const std::string::size_type latency = output.find("Latency");
    // The zero figures returned here are what BenchRatio takes as a failed measure.
    if (rps == std::string::npos || latency == std::string::npos) {
        std::fprintf(stderr, "wrk gave no result:\n%s\n", output.c_str());
        return result;
    }
    if (output.find("Non-2xx") != std::string::npos)
        std::fprintf(stderr, "wrk saw failed answers:\n%s\n", output.c_str());
    result.requestsPerSecond = std::atof(output.c_str() + rps + 13);
    char* end = nullptr;
    // 7 skips the word "Latency"; strtod reads the mean after it and leaves end at the unit.
    const double value = std::strtod(output.c_str() + latency + 7, &end);
    const std::string unit(end, end + 2);
    // 850.00us becomes 0.85, 1.20s becomes 1200, and 3.40ms stays 3.4.
    result.latencyMs = unit == "us" ? value / 1000 : unit[0] == 's' ? value * 1000 : value;
    return result;
}

namespace detail {
// libcurl may call this several times for one answer, so it appends. Returning a count other than
// the full size would abort the transfer.
inline std::size_t appendAnswer(char* data, std::size_t size, std::size_t count, void* answer)
{
    static_cast<std::string*>(answer)->append(data, size * count);
    return size * count;
}
}

// The answer of one POST of the file's bytes on a new connection; "" when none
// came. Sent from within the process, so that the time measured is the
// exchange's and not a client program's start.
inline std::string curlPost(const std::string& url, const std::string& bodyFile)
{
    std::ifstream in(bodyFile, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string answer;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return answer;
    // An Expect header without a value removes the one libcurl may add for larger bodies, whose
    // wait for an interim answer would count in the time.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(curl_slist_append(nullptr, "Expect:"),
                                                               curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    // libcurl does not copy these bytes, so body must live until the transfer ends. The explicit
    // size lets them contain zero bytes.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, detail::appendAnswer);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    // A partial answer is dropped. An HTTP error status is not a failure here, so the body sent
    // with it is returned.
    if (curl_easy_perform(curl.get()) != CURLE_OK)
        answer.clear();
    return answer;
}

// nginx on a free port with a private configuration, serving root with the
// given nginx `types` entries; stopped when destroyed.
class Nginx
{
public:
    Nginx(const std::string& folder, const std::string& root, const std::string& types = "application/json json;")
        : port(freePort())
    {
        const std::string conf = folder + "/nginx.conf";
        // With the daemon off, the spawned process stays the nginx master, so _pid is the one to
        // signal and wait for. The temporary stream closes at the end of this statement, which
        // completes the file before nginx reads it. The log, pid and temporary paths lie in
        // folder, which must already exist.
        std::ofstream(conf) << "daemon off;\nworker_processes 1;\npid " << folder << "/nginx.pid;\n"
                            << "error_log " << folder << "/error.log;\n"
                            << "events { worker_connections 1024; }\n"
                            << "http {\n  access_log off;\n  keepalive_timeout 0;\n"
                            << "  client_body_temp_path " << folder << "/body;\n"
                            << "  proxy_temp_path " << folder << "/proxy;\n"
                            << "  fastcgi_temp_path " << folder << "/fastcgi;\n"
                            << "  uwsgi_temp_path " << folder << "/uwsgi;\n"
                            << "  scgi_temp_path " << folder << "/scgi;\n"
                            << "  types { " << types << " }\n"
                            << "  server { listen 127.0.0.1:" << port << "; root " << root << "; }\n}\n";
        std::vector<std::string> words = {"/usr/sbin/nginx", "-p", folder, "-e", folder + "/error.log", "-c", conf};
        std::vector<char*> argv;
        // argv points into words, so words must stay unchanged until posix_spawn returns.
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            _pid = 0;
    }
    ~Nginx()
    {
        // The check matters: kill with pid 0 would signal the caller's whole process group.
        // SIGQUIT lets nginx finish open requests, and waitpid reaps it before the destructor
        // returns.
        if (_pid > 0) {
            ::kill(_pid, SIGQUIT);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;
    // A pid alone does not prove a running server: nginx may exit over its configuration, so the
    // port is probed too.
    bool started() const { return _pid > 0 && waitAccepting(port); }

    uint16_t port;

private:
    pid_t _pid = 0;
};

}
