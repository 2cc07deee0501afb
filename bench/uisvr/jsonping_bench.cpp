// Latency of the JSON change ping of a user with 10,000 contacts and 1,000
// spaces, under wrk on loopback, beside nginx serving a static file of the
// same size as the ping's answer in the same run. Two pings: from mark 0
// (every contact and space) and from the mark of that answer (nothing
// changed since, the pages' usual case). One connection at a time, so the
// latency is that of one ping, not of a queue: pings of one route are served
// one after the other. Then the verb alone in process, and beside it the
// SELECT statements it runs, on their own: SQLite's share of it.
#include "base/taprinit.h"
#include "benchgoal.h"
#include "benchhttp.h"
#include "benchseed.h"
#include "benchscratch.h"
#include "rawsqlite.h"
#include "core/truntimeroot.h"
#include "database/tdatabaseinstance.h"
#include "platform/tappdatafolder.h"
#include "platform/tdataprotection.h"
#include "tables/tcontacttable.h"
#include "tables/tspacetable.h"
#include "transport/ttransporthttpserversiderx.h"
#include "transport/ttransporthttpserversidetx.h"
#include "uisvr/tsvrruntimeui.h"
#include "xml/taccountxml.h"
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"
#include "xml/tspacesxml.h"

#include <apr_dbd.h>
#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {
const int kContacts = 10000;
const int kSpaces = 1000;
const char* kUser = "User0001";

struct Transports
{
    TTransportHttpServerSideRx rx{"UISVR", 0};
    TTransportHttpServerSideTx tx{"UISVR", 0};
};

class UiServer : private Transports, public TSvrRuntimeUI
{
public:
    UiServer() : TSvrRuntimeUI(&rx, &tx)
    {
        Initialize();
        Start();
        while (!rx.isOpen() || rx.getPort() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~UiServer() override { Stop(); }
    uint16_t port() const { return rx.getPort(); }
};

// The session of the one user with its contacts and spaces, made once; ""
// when that failed.
const std::string& benchSession()
{
    static BenchScratch scratch;
    static const std::string session = [] {
        TAprInit::ensure();
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getError());
        ::setenv(TAppDataFolder::kRootVariable, scratch.path.c_str(), 1);
        TDataProtection::setKeyFile(scratch.path + "/data.key");
        TAccountXML account;
        account.pwd = "pw";
        account.email.pri = "bench@example.com";
        std::string freeBusy;
        std::string id;
        TRuntimeRoot& root = TRuntimeRoot::instance();
        if (!root.getAccountMgr().addUser(kUser, account, freeBusy) || !root.getUserContext(kUser) || !benchseed::fillUser(kUser, kContacts, kSpaces) ||
            root.getSessionMgr().login("bench@example.com", "pw", id) != 200)
            return std::string();
        return id;
    }();
    return session;
}

std::string pingMessage(const std::string& mark)
{
    return "<TMsg><TReq><Ping><Timestamp>" + mark +
           "</Timestamp><Tables><Table Name=\"Contacts\"/><Table Name=\"Spaces\"/></Tables></Ping></TReq></TMsg>";
}

std::string markOf(const std::string& answer)
{
    const std::string key = "\"Timestamp\":\"";
    const std::string::size_type at = answer.rfind(key);
    if (at == std::string::npos)
        return "0";
    return answer.substr(at + key.size(), answer.find('"', at + key.size()) - at - key.size());
}

void writeScript(const std::string& path, const std::string& message)
{
    std::ofstream script(path);
    script << "wrk.method = \"POST\"\nwrk.headers[\"Content-Type\"] = \"text/xml\"\nwrk.body = [[" << message
           << "]]\n";
}

void BM_JsonPingVersusNginx(benchmark::State& state)
{
    const std::string& session = benchSession();
    if (session.empty()) {
        state.SkipWithError("no user with contacts and spaces");
        return;
    }
    BenchScratch scratch;
    ::chmod(scratch.path.c_str(), 0755);
    const std::string www = scratch.path + "/www";
    std::filesystem::create_directories(www);

    struct Case
    {
        Case(const char* name, const std::string& mark, const std::string& file) : name(name), mark(mark), file(file)
        {
        }
        const char* name;
        std::string mark;
        std::string file;
        std::size_t size = 0;
        std::vector<double> pingRps;
        std::vector<double> nginxRps;
        BenchRatio latency;  // the ping's over nginx's, round by round
    };
    Case full("from mark 0", "0", "full.json");
    Case steady("from its own mark", "", "steady.json");
    for (auto _ : state) {
        UiServer server;
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/Session/" + session + "/JSONPing";
        for (Case* c : {&full, &steady}) {
            const std::string body = scratch.path + "/" + c->file + ".xml";
            std::ofstream(body) << pingMessage(c->mark);
            const std::string answer = benchhttp::curlPost(url, body);
            c->size = answer.size();
            std::ofstream(www + "/" + c->file) << answer;
            if (c == &full)
                steady.mark = markOf(answer);
        }
        benchhttp::Nginx nginx(scratch.path, www);
        if (!nginx.started()) {
            state.SkipWithError("nginx did not start");
            return;
        }
        // The ping and nginx's file of the same bytes in turn, round by round.
        for (Case* c : {&full, &steady}) {
            const std::string script = scratch.path + "/" + c->file + ".lua";
            writeScript(script, pingMessage(c->mark));
            const std::string file = "http://127.0.0.1:" + std::to_string(nginx.port) + "/" + c->file;
            c->latency = BenchRatio::interleave(
                [&] {
                    const benchhttp::WrkResult ping = benchhttp::runWrk(url, script, 1, 2);
                    c->pingRps.push_back(ping.requestsPerSecond);
                    return ping.latencyMs;
                },
                [&] {
                    const benchhttp::WrkResult served = benchhttp::runWrk(file, "", 1, 2);
                    c->nginxRps.push_back(served.requestsPerSecond);
                    return served.latencyMs;
                },
                true);
            // Only the rounds' figures count, not the warm-up's.
            if (!c->pingRps.empty() && !c->nginxRps.empty()) {
                c->pingRps.erase(c->pingRps.begin());
                c->nginxRps.erase(c->nginxRps.begin());
            }
        }
    }
    for (Case* c : {&full, &steady}) {
        std::printf("JSON ping %s: %zu bytes, %.3f ms median latency (%.0f requests/s); nginx, same size: %.3f ms "
                    "(%.0f requests/s); latency ratio %.1f (median of the rounds)\n",
                    c->name, c->size, c->latency.medianA(), BenchRatio::medianOf(c->pingRps), c->latency.medianB(),
                    BenchRatio::medianOf(c->nginxRps), c->latency.median());
        const std::string prefix = c == &full ? "full_" : "steady_";
        state.counters[prefix + "bytes"] = static_cast<double>(c->size);
        state.counters[prefix + "ping_ms"] = c->latency.medianA();
        state.counters[prefix + "nginx_ms"] = c->latency.medianB();
        state.counters[prefix + "ratio"] = c->latency.median();
    }
    // Steady pings as a share of nginx's speed (requests a second), round
    // by round; the full ping as a multiple of nginx's time for the same bytes.
    BenchRatio steadyShare = BenchRatio::of(steady.pingRps, steady.nginxRps);
    recordBenchRatio("P1 steady JSON ping over HTTP vs nginx, same size (speed)", steadyShare, ">= 0.5x",
                     [](double median) { return median >= 0.5; });
    recordBenchRatio("P1b full ping from mark 0, 10,000 contacts + 1,000 spaces vs nginx (time)", full.latency,
                     "<= 10x", [](double median) { return median > 0 && median <= 10; },
                     " (" + std::to_string(full.size / 1024) + " KiB)");
}

// The verb alone: the same two pings handed to the command tree in process,
// without the HTTP connection.
struct Receiver
{
    TTransportHttpServerSideRx rx{"UISVR", 0};
};

class InProcessServer : private Receiver, public TSvrRuntimeUI
{
public:
    InProcessServer() : TSvrRuntimeUI(&rx, nullptr) { Initialize(); }
    void sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response) override { last = std::move(response); }
    std::unique_ptr<TResponse> last;
};

// One ping handed to the command tree of an in-process server; the answer's
// text.
class InProcessPing
{
public:
    explicit InProcessPing(const std::string& session) : _url("/Session/" + session + "/JSONPing") {}
    std::string operator()(const std::string& mark)
    {
        TCommandMsgBase message;
        const std::string text = pingMessage(mark);
        message.fromBuffer(text.c_str(), static_cast<int>(text.size()));
        message.setElementType(_url, 0);
        message.setElementMethod("POST", 0);
        _server.getCommandListener()->onMessage(message);
        return _server.last ? _server.last->getText() : std::string();
    }

private:
    InProcessServer _server;
    std::string _url;
};

void BM_JsonPingInProcess(benchmark::State& state)
{
    const std::string& session = benchSession();
    if (session.empty()) {
        state.SkipWithError("no user with contacts and spaces");
        return;
    }
    InProcessPing ping(session);
    const std::string mark = state.range(0) == 0 ? "0" : markOf(ping("0"));
    std::size_t size = 0;
    for (auto _ : state)
        size = ping(mark).size();
    state.counters["bytes"] = static_cast<double>(size);
}

// The user's connection to its database file.
sqlite3* userConnection(TDatabaseInstance& instance)
{
    return static_cast<sqlite3*>(apr_dbd_native_handle(instance.driverConfig()->driver, instance.getHandle()));
}

// The SELECT statements that run does on the user's connections (the main
// one and the reading ones, from several threads), each as it was stepped,
// its bound values written into its text.
std::vector<std::string> selectsOf(const std::vector<TDatabaseInstance*>& instances, const std::function<void()>& run)
{
    struct Caught
    {
        std::mutex mutex;
        std::vector<std::string> texts;
    } caught;
    auto trace = [](unsigned, void* context, void* statement, void* sql) {
        // A trigger's run comes as a comment ("-- ..."): not a statement.
        const char* text = static_cast<const char*>(sql);
        while (*text == ' ')
            ++text;
        if (sqlite3_strnicmp(text, "SELECT", 6) == 0) {
            char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
            auto* into = static_cast<Caught*>(context);
            std::lock_guard<std::mutex> hold(into->mutex);
            into->texts.push_back(expanded ? expanded : text);
            sqlite3_free(expanded);
        }
        return 0;
    };
    for (TDatabaseInstance* instance : instances)
        sqlite3_trace_v2(userConnection(*instance), SQLITE_TRACE_STMT, trace, &caught);
    run();
    for (TDatabaseInstance* instance : instances)
        sqlite3_trace_v2(userConnection(*instance), 0, nullptr, nullptr);
    return caught.texts;
}

// SQLite's own share of a ping: its statements stepped to their end.
size_t stepAll(std::vector<std::unique_ptr<RawSqlite::Statement>>& statements)
{
    size_t values = 0;
    for (const auto& statement : statements)
        values += statement->readAll();
    return values;
}

// The full ping beside the SELECT statements it runs, caught from the
// user's connections and stepped one after another with the plain sqlite3
// API on a connection of its own to the same file, prepared once, each
// column read as text and nothing else: what the ping would take at least
// were its reads not split over several connections.
void BM_JsonPingVersusRawSqlite(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::string& session = benchSession();
    if (session.empty()) {
        state.SkipWithError("no user with contacts and spaces");
        return;
    }
    TDatabaseMgr& dbMgr = TRuntimeRoot::instance().getDatabaseMgr();
    std::shared_ptr<TDatabaseInstance> instance = dbMgr.getInstance(kUser);
    std::vector<std::shared_ptr<TDatabaseInstance>> readings;
    std::vector<TDatabaseInstance*> connections{instance.get()};
    for (size_t at = 0; at < TDatabaseMgr::kReadingConnections; ++at) {
        readings.push_back(dbMgr.getInstance(kUser, TDatabaseMgr::reading(at)));
        connections.push_back(readings.back().get());
    }
    InProcessPing ping(session);
    const std::vector<std::string> texts = selectsOf(connections, [&] { ping("0"); });
    RawSqlite db(RawSqlite::File{instance->getPath()});
    std::vector<std::unique_ptr<RawSqlite::Statement>> statements;
    for (const std::string& text : texts) {
        statements.push_back(std::make_unique<RawSqlite::Statement>(db, text.c_str()));
        if (!statements.back()->prepared()) {
            state.SkipWithError(("not prepared: " + text.substr(0, 200)).c_str());
            return;
        }
    }
    stepAll(statements);
    for (size_t i = 0; i < statements.size(); ++i) {
        Clock::duration best = Clock::duration::max();
        size_t v = 0;
        for (int r = 0; r < 10; ++r) {
            const auto a = Clock::now();
            v = statements[i]->readAll();
            best = std::min(best, Clock::now() - a);
        }
        std::printf("STMT %zu: %.3f ms, %zu values: %s\n", i, std::chrono::duration<double, std::milli>(best).count(), v, texts[i].substr(0, 3000).c_str());
    }
    Clock::duration pinged = Clock::duration::max(), raw = Clock::duration::max();
    size_t values = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        ping("0");
        const auto between = Clock::now();
        values = stepAll(statements);
        const auto end = Clock::now();
        pinged = std::min(pinged, between - start);
        raw = std::min(raw, end - between);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const double pingMs = std::chrono::duration<double, std::milli>(pinged).count();
    const double rawMs = std::chrono::duration<double, std::milli>(raw).count();
    state.counters["ping_ms"] = pingMs;
    state.counters["raw_ms"] = rawMs;
    state.counters["ratio"] = rawMs > 0 ? pingMs / rawMs : 0;
    state.counters["selects"] = static_cast<double>(texts.size());
    state.counters["raw_values"] = static_cast<double>(values);
}
}

BENCHMARK(BM_JsonPingVersusNginx)->Iterations(1)->Unit(benchmark::kSecond);
// 0: from mark 0; 1: from the mark of that answer.
BENCHMARK(BM_JsonPingInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonPingVersusRawSqlite)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
