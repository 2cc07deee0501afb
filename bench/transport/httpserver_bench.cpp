// Requests per second of the local HTTP server transport against nginx
// serving a file of the same size, both under wrk on loopback, one request
// per connection for both. nginx runs with a private configuration on a free
// port and is stopped afterwards.
#include "base/taprinit.h"
#include "command/tifcommand.h"
#include "common/twebfolder.h"
#include "transport/ttransporthttpserversiderx.h"
#include "transport/ttransporthttpserversidetx.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
const std::size_t kFileSize = 4096;

uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepting(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

bool waitAccepting(uint16_t port)
{
    for (int i = 0; i < 500; ++i) {
        if (accepting(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// wrk's "Requests/sec", or 0.
double runWrk(const std::string& url)
{
    const char* seconds = std::getenv("ZORBEL_BENCH_SECONDS");
    const std::string command = "wrk -t2 -c16 -d" + std::string(seconds ? seconds : "3") +
                                "s -H 'Connection: close' '" + url + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    std::string output;
    char buffer[1024];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    ::pclose(pipe);
    const std::string::size_type at = output.find("Requests/sec:");
    if (at == std::string::npos) {
        std::fprintf(stderr, "wrk gave no result:\n%s\n", output.c_str());
        return 0;
    }
    if (output.find("Non-2xx") != std::string::npos)
        std::fprintf(stderr, "wrk saw failed answers:\n%s\n", output.c_str());
    return std::atof(output.c_str() + at + 13);
}

class FileServer : public TIfCommand
{
public:
    FileServer() : TIfCommand("Bench", &rx, &tx, 1), rx("UISVR", 0), tx("UISVR", 0)
    {
        createServer();
        Initialize();
        Start();
    }
    ~FileServer() override { Stop(); }
    TTransportHttpServerSideRx rx;
    TTransportHttpServerSideTx tx;
    TIfCommand::Noun files;

protected:
    void registerCommands() override
    {
        addNoun("/TFile1/...", &files);
        addVerb("/TFile1/...", new TIfCommand::TGetFile());
    }
};

// nginx on a free port with a private configuration, stopped at the end.
class Nginx
{
public:
    Nginx(const std::string& folder, const std::string& root) : port(freePort())
    {
        const std::string conf = folder + "/nginx.conf";
        std::ofstream(conf) << "daemon off;\nworker_processes 1;\npid " << folder << "/nginx.pid;\n"
                            << "error_log " << folder << "/error.log;\n"
                            << "events { worker_connections 1024; }\n"
                            << "http {\n  access_log off;\n  keepalive_timeout 0;\n"
                            << "  client_body_temp_path " << folder << "/body;\n"
                            << "  proxy_temp_path " << folder << "/proxy;\n"
                            << "  fastcgi_temp_path " << folder << "/fastcgi;\n"
                            << "  uwsgi_temp_path " << folder << "/uwsgi;\n"
                            << "  scgi_temp_path " << folder << "/scgi;\n"
                            << "  types { text/html htm; }\n"
                            << "  server { listen 127.0.0.1:" << port << "; root " << root << "; }\n}\n";
        std::vector<std::string> words = {"/usr/sbin/nginx", "-p", folder, "-e", folder + "/error.log", "-c", conf};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            _pid = 0;
    }
    ~Nginx()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGQUIT);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    bool started() const { return _pid > 0 && waitAccepting(port); }

    uint16_t port;

private:
    pid_t _pid = 0;
};

void BM_HttpServerVersusNginx(benchmark::State& state)
{
    TAprInit::ensure();
    char pattern[] = "/tmp/zorbel-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    // nginx's workers run as another user when started by root.
    ::chmod(folder.c_str(), 0755);
    const std::string root = folder + "/www";
    std::filesystem::create_directories(root);
    std::ofstream(root + "/bench.htm") << std::string(kFileSize, 'z');
    TWebFolder::setPath(root);

    double transport = 0;
    double nginx = 0;
    for (auto _ : state) {
        {
            FileServer server;
            while (!server.rx.isOpen() || server.rx.getPort() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            transport = runWrk("http://127.0.0.1:" + std::to_string(server.rx.getPort()) + "/TFile1/bench.htm");
        }
        Nginx server(folder, root);
        if (!server.started()) {
            state.SkipWithError("nginx did not start");
            break;
        }
        nginx = runWrk("http://127.0.0.1:" + std::to_string(server.port) + "/bench.htm");
    }
    state.counters["transport_rps"] = transport;
    state.counters["nginx_rps"] = nginx;
    state.counters["ratio"] = nginx > 0 ? transport / nginx : 0;
    std::printf("HTTP server transport: %.0f requests/s, nginx: %.0f requests/s, ratio %.3f (file of %zu bytes)\n",
                transport, nginx, nginx > 0 ? transport / nginx : 0.0, kFileSize);
    TWebFolder::setPath(std::string());
    std::filesystem::remove_all(folder);
}
}

BENCHMARK(BM_HttpServerVersusNginx)->Iterations(1)->Unit(benchmark::kSecond);
