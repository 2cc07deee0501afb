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

#include "benchhttp.h"
#include "benchscratch.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {
const std::size_t kFileSize = 4096;

// wrk's "Requests/sec", or 0.
double runWrk(const std::string& url)
{
    return benchhttp::runWrk(url, std::string(), 16).requestsPerSecond;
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

void BM_HttpServerVersusNginx(benchmark::State& state)
{
    TAprInit::ensure();
    BenchScratch scratch;
    const std::string& folder = scratch.path;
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
        benchhttp::Nginx server(folder, root, "text/html htm;");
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
}
}

BENCHMARK(BM_HttpServerVersusNginx)->Iterations(1)->Unit(benchmark::kSecond);
