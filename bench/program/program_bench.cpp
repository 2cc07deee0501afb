// The program itself ("zorbel --headless") on a seeded data folder: adding
// 1,000 contacts in one "/Contacts" POST against raw sqlite3 inserts of the
// same rows, and the idle program's memory and processor use after a full
// ping of 10,000 contacts and 1,000 spaces.
#include "benchgoal.h"
#include "benchhttp.h"
#include "benchscratch.h"
#include "rawsqlite.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// The seed stores the account under these two values and login() sends the same ones. They go
// unquoted into a shell command and unescaped into XML, so they must hold no character special to
// either.
const char* kEmail = "bench@example.com";
const char* kPassword = "pw";
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The program on a data folder seeded with contacts and spaces, on ports of
// a free offset; ended (by "/Exit", else by a signal) when destroyed.
class Program
{
public:
    // Every step depends on the one before: environment, seed, port, process, login. A step that
    // fails leaves _session empty, which ready() reports. The variables are set in this process
    // because the seed and the program inherit its environment.
    Program(int contacts, int spaces)
    {
        // The data key lives in the config folder: the seed and the program share it.
        ::setenv("ZORBEL_CONFIG_ROOT", (_scratch.path + "/config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (_scratch.path + "/run").c_str(), 1);
        const std::string data = _scratch.path + "/data";
        const std::string seed = std::string(ZORBEL_BENCH_SEED) + " '" + data + "' " + kEmail + " " + kPassword +
                                 " " + std::to_string(contacts) + " " + std::to_string(spaces);
        // The seed runs to its end before the program starts on the same folder. When it fails,
        // _pid is still 0 and the destructor has nothing to end.
        if (std::system(seed.c_str()) != 0)
            return;
        // The browser port is 9050 + offset; the program's two others follow.
        int offset = 0;
        // Takes a free port from 9553 to 59999: port 12050, for example, gives offset 3000, and
        // _port becomes 12050 again. After 50 ports out of range the offset stays 0 and the
        // program is tried on 9050.
        for (int attempt = 0; attempt < 50 && offset == 0; ++attempt) {
            const uint16_t port = benchhttp::freePort();
            if (port > 9452 + 100 && port < 60000)
                offset = port - 9050;
        }
        _port = static_cast<uint16_t>(9050 + offset);
        const std::string offsetText = std::to_string(offset);
        ::setenv("ZORBEL_PORT_OFFSET", offsetText.c_str(), 1);
        std::vector<std::string> words = {ZORBEL_PROGRAM, "--headless", "--data", data};
        // Holds pointers into the strings of words, so words must stay alive and unchanged until
        // posix_spawn has returned.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (_scratch.path + "/out.txt").c_str(), O_WRONLY | O_CREAT, 0644);
        // The actions run in the order they were added: standard output is opened on out.txt
        // first, then standard error is made a copy of it. The other way round, errors would go to
        // the benchmark's own output.
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        // Returns an error number rather than setting errno, and leaves the pid unspecified on
        // failure, hence the reset to 0 that the destructor tests.
        if (posix_spawn(&_pid, argv[0], &files, nullptr, argv.data(), environ) != 0)
            _pid = 0;
        posix_spawn_file_actions_destroy(&files);
        // A login sent before the port accepts would fail and leave the program marked as not
        // ready.
        if (_pid > 0 && benchhttp::waitAccepting(_port))
            _session = login();
    }
    ~Program()
    {
        if (_pid <= 0)
            return;
        post("/Exit", "");
        // waitpid gives 0 while the program still runs and its pid once it has ended, which also
        // reaps it. The wait is at most 100 times 50 ms, about 5 s.
        for (int i = 0; i < 100 && ::waitpid(_pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::kill(_pid, SIGKILL) == 0)
            ::waitpid(_pid, nullptr, 0);
    }
    // A copy would end the same process a second time from its own destructor.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool ready() const { return !_session.empty(); }
    pid_t pid() const { return _pid; }
    std::string post(const std::string& path, const std::string& body)
    {
        // Each post overwrites this one file, so posts of one Program must not overlap.
        const std::string file = _scratch.path + "/body.xml";
        // The unnamed stream is closed at the end of this statement, so the whole body is on disk
        // before curlPost is given the file.
        std::ofstream(file) << body;
        return benchhttp::curlPost("http://127.0.0.1:" + std::to_string(_port) + path, file);
    }
    std::string sessionPost(const std::string& verb, const std::string& request)
    {
        // The request is placed in the envelope as it stands, so the caller must pass well-formed
        // markup with its text already escaped. Needs a successful login, since the session is
        // part of the path.
        return post("/Session/" + _session + "/" + verb, "<TMsg><TReq>" + request + "</TReq></TMsg>");
    }

private:
    std::string login()
    {
        const std::string answer = post("/Login", std::string("<TMsg><TReq><Login><Pwd>") + kPassword +
                                                      "</Pwd><Email>" + kEmail + "</Email></Login></TReq></TMsg>");
        // The token runs from behind the 13 characters of the tag to the next '<'. In
        // "<ZorbelToken>abc</ZorbelToken>" the tag is at 0 and the next '<' at 16, so 16 - 0 - 13
        // = 3 characters are taken. An answer without the tag gives an empty session.
        const std::string::size_type at = answer.find("<ZorbelToken>");
        if (at == std::string::npos)
            return std::string();
        return answer.substr(at + 13, answer.find('<', at + 13) - at - 13);
    }

    // Declared first, so it is there before the constructor's body uses its path, and is destroyed
    // last, after the destructor's body has dealt with the process working in it.
    BenchScratch _scratch;
    pid_t _pid = 0;
    uint16_t _port = 0;
    std::string _session;
};

// The "x" keeps the two numbers apart: round 1 with contact 11 is "Bulk1x11", round 11 with
// contact 1 is "Bulk11x1".
std::string contactName(int round, int i) { return "Bulk" + std::to_string(round) + "x" + std::to_string(i); }

std::string contactsRequest(int round, int count)
{
    std::string text = "<Contacts>";
    for (int i = 0; i < count; ++i)
        text += "<Contact><FirstName>" + contactName(round, i) + "</FirstName><Email><Pri>" + contactName(round, i) +
                "@example.com</Pri></Email></Contact>";
    return text + "</Contacts>";
}

// Raw sqlite3: the contacts and their pending actions, prepared inserts in
// one transaction.
Clock::duration rawContacts(int count)
{
    // The ids below are the same in every call and are primary keys, so each call needs empty
    // tables. They are created before the clock starts and do not count.
    RawSqlite db("CREATE TABLE Contacts(lastmod INTEGER, deleted INTEGER, ContactID TEXT PRIMARY KEY, SrcID TEXT, "
                 "ZID TEXT, DATA TEXT, Groups TEXT, OnZorbel INTEGER, LocalAccess INTEGER, RemoteAccess INTEGER, "
                 "SentReqStatus INTEGER, SentReqTime TEXT, RecvReqStatus INTEGER);"
                 "CREATE INDEX DATAIndexName ON Contacts(DATA);"
                 "CREATE TABLE PendingActions(TblIdx TEXT PRIMARY KEY, ActionType INTEGER, ItemId TEXT, "
                 "RecordTime TEXT, Data TEXT);");
    const auto start = Clock::now();
    db.exec("BEGIN IMMEDIATE TRANSACTION;");
    {
        // The inner block ends the life of both statements before the transaction is committed.
        RawSqlite::Statement contact(db, "INSERT INTO Contacts(ContactID,DATA,SrcID,lastmod,deleted) "
                                         "VALUES (?,?,'',0,0);");
        RawSqlite::Statement action(db, "INSERT INTO PendingActions VALUES (?,7,?,'0','');");
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(5000000 + i);
            contact.bindText(1, id);
            contact.bindText(2, ":" + contactName(0, i) + ":" + contactName(0, i) + "@example.com");
            contact.step();
            action.bindText(1, id + "_7");
            action.bindText(2, id);
            action.step();
        }
    }
    // The clock is read after the commit, so the cost of making the rows permanent is part of the
    // figure.
    db.exec("COMMIT;");
    return Clock::now() - start;
}

void BM_BulkContactsPostVersusRawSqlite(benchmark::State& state)
{
    const int count = 1000;
    Program program(0, 0);
    if (!program.ready()) {
        state.SkipWithError("the program did not start or take the login");
        return;
    }
    int round = 0;
    std::string refused;
    // Seconds of one POST of new contacts; 0 when it added none.
    auto posted = [&] {
        // Counting the round up first gives every batch names not posted before, so each POST adds
        // contacts rather than repeating them. The text is built before the clock starts.
        const std::string request = contactsRequest(++round, count);
        const auto start = Clock::now();
        const std::string answer = program.sessionPost("Contacts", request);
        const Clock::duration took = Clock::now() - start;
        // One id anywhere in the answer counts as success. Otherwise the start of the answer is
        // kept for the error message below.
        if (answer.find("<ContactID>") == std::string::npos) {
            refused = answer.substr(0, 200);
            return 0.0;
        }
        return seconds(took);
    };
    BenchRatio ratio;
    for (auto _ : state) {
        ratio = BenchRatio::interleave(posted, [&] { return seconds(rawContacts(count)); }, true);
        // With UseManualTime the benchmark reports what is set here: the two medians together, not
        // the time of the whole interleaved run.
        state.SetIterationTime(ratio.valid() ? ratio.medianA() + ratio.medianB() : 0);
    }
    if (!ratio.valid()) {
        state.SkipWithError(("no contacts added: " + refused).c_str());
        return;
    }
    state.counters["post_ms"] = ratio.medianA() * 1000;
    state.counters["raw_ms"] = ratio.medianB() * 1000;
    state.counters["ratio"] = ratio.median();
    char extra[64];
    std::snprintf(extra, sizeof extra, " (%.0f ms vs %.1f ms)", ratio.medianA() * 1000, ratio.medianB() * 1000);
    recordBenchRatio("1,000 contacts in one \"/Contacts\" POST vs raw SQLite inserts", ratio, "<= 3x",
                     [](double median) { return median <= 3; }, extra);
}
BENCHMARK(BM_BulkContactsPostVersusRawSqlite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Processor ticks (user and system) and resident kilobytes of a process.
struct Usage
{
    long long ticks = 0;
    long residentKb = 0;
    long anonymousKb = 0;  // the rest are pages of the program's files and libraries
};

Usage usageOf(pid_t pid)
{
    Usage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command's closing parenthesis; utime and stime
    // are the 14th and 15th of the whole line.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    // The text was cut behind ") ", so the first field read is the state, the third of the line,
    // and counting starts at 3. The last parenthesis is searched for because the command's name
    // may contain some itself.
    for (int index = 3; rest >> field; ++index) {
        if (index == 14 || index == 15)
            usage.ticks += std::atoll(field.c_str());
        if (index == 15)
            break;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The offsets 6 and 8 are the lengths of the two labels; atol skips the blanks that follow and
    // stops at the unit. A label that does not occur leaves its figure at 0.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            usage.residentKb = std::atol(line.c_str() + 6);
        else if (line.rfind("RssAnon:", 0) == 0)
            usage.anonymousKb = std::atol(line.c_str() + 8);
    return usage;
}

void BM_IdleProgram(benchmark::State& state)
{
    const char* configured = std::getenv("ZORBEL_BENCH_IDLE_SECONDS");
    // Unset, not a number, zero or negative all fall back to 60 seconds.
    const int idleSeconds = configured && std::atoi(configured) > 0 ? std::atoi(configured) : 60;
    Program program(10000, 1000);
    if (!program.ready()) {
        state.SkipWithError("the program did not start or take the login");
        return;
    }
    long mostKb = 0;
    long mostAnonymousKb = 0;
    double cpuPercent = 0;
    for (auto _ : state) {
        const std::string pong = program.sessionPost(
            "JSONPing", "<Ping><Timestamp>0</Timestamp><Tables><Table Name=\"Contacts\"/><Table Name=\"Spaces\"/>"
                        "</Tables></Ping>");
        // A size check stands in for parsing the answer: with 10,000 contacts seeded, this is 100
        // bytes for each. A shorter answer would mean measuring a program that had not done the
        // work.
        if (pong.size() < 1000000) {
            state.SkipWithError("the full ping did not answer");
            return;
        }
        // Sampled at once, so that memory still held from the ping counts towards the most, though
        // processor time is only counted after the pause.
        const Usage afterPing = usageOf(program.pid());
        // Settled first: what the ping left running has ended.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Usage before = usageOf(program.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const Usage after = usageOf(program.pid());
        const double elapsed = seconds(Clock::now() - start);
        // Ticks over ticks a second are processor seconds. At 100 ticks a second, 3 ticks in 60 s
        // are 100 * 3 / 100 / 60 = 0.05 %. A short idle time makes this coarse: in 5 s a single
        // tick is already 0.2 %, above the goal.
        cpuPercent = 100.0 * static_cast<double>(after.ticks - before.ticks) /
                     static_cast<double>(::sysconf(_SC_CLK_TCK)) / elapsed;
        // The largest of three samples; a peak between them is not seen.
        mostKb = std::max({afterPing.residentKb, before.residentKb, after.residentKb});
        mostAnonymousKb = std::max({afterPing.anonymousKb, before.anonymousKb, after.anonymousKb});
        state.SetIterationTime(elapsed);
    }
    const double mb = static_cast<double>(mostKb) / 1024;
    state.counters["rss_mb"] = mb;
    state.counters["cpu_percent"] = cpuPercent;
    char text[96];
    std::snprintf(text, sizeof text, "%.1f MB (anonymous %.1f MB)", mb, static_cast<double>(mostAnonymousKb) / 1024);
    // The goal is judged on all resident memory; the anonymous part is only shown beside it.
    recordBenchGoal("P6 idle RSS after a full ping of 10,000 contacts", text, "-", "< 30 MB", mb < 30);
    std::snprintf(text, sizeof text, "%.3f %% over %d s", cpuPercent, idleSeconds);
    recordBenchGoal("P6 idle CPU", text, "-", "< 0.1 %", cpuPercent < 0.1);
}
BENCHMARK(BM_IdleProgram)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}
