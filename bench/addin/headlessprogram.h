#pragma once
// The program itself ("zorbel --headless") for the add-in's benchmarks: on
// a seeded account in a scratch folder, on ports of a free offset, with the
// account stored for the add-in; and what a benchmark reads of it.
#include "benchhttp.h"

#include "client/tcliruntimeaddin.h"
#include "link/transport/taddinchannels.h"
#include "platform/tdataprotection.h"
#include "platform/tregistrystore.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace benchprogram {

const char* const kEmail = "bench@example.com";
const char* const kPassword = "pw";

// The add-in's account in the registry, as the desktop shell stores it.
inline bool storeAccount()
{
    const char* outlook = "Software\\Zorbel\\Outlook";
    return TRegistryStore::createKey(TRegistryStore::CurrentUser, outlook) &&
           TRegistryStore::writeValue(TRegistryStore::CurrentUser, outlook, "EMail", TRegistryStore::text(kEmail)) &&
           TRegistryStore::writeValue(TRegistryStore::CurrentUser, outlook, "PWD",
                                      TRegistryStore::text(TDataProtection::protect(kPassword)));
}

// The headless program on a seeded data folder in the scratch folder root,
// on ports of a free offset, its account stored for the add-in, its log in
// "out.txt" there (at the level given, else its own); killed when destroyed.
class HeadlessProgram
{
public:
    explicit HeadlessProgram(const std::string& root, const char* logLevel = nullptr)
    {
        // The account's password key and the pipes in the scratch folder,
        // for the program and this process alike.
        ::setenv(TDataProtection::kRootVariable, (root + "/config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        ::mkdir((root + "/run").c_str(), 0700);
        const std::string data = root + "/data";
        const std::string seed = std::string(ZORBEL_BENCH_SEED) + " '" + data + "' " + kEmail + " " + kPassword + " 0 0";
        if (std::system(seed.c_str()) != 0)
            return;
        for (int attempt = 0; attempt < 50 && offset == 0; ++attempt) {
            const uint16_t port = benchhttp::freePort();
            if (port > 9552 + 100 && port < 60000)
                offset = port - 9050;
        }
        ::setenv("ZORBEL_PORT_OFFSET", std::to_string(offset).c_str(), 1);
        const char* argv[] = {ZORBEL_PROGRAM, "--headless", "--data", data.c_str(), nullptr};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (root + "/out.txt").c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        // This process keeps its own level.
        const char* ownLevel = std::getenv("ZORBEL_LOG_LEVEL");
        const std::string kept = ownLevel ? ownLevel : "";
        if (logLevel)
            ::setenv("ZORBEL_LOG_LEVEL", logLevel, 1);
        if (posix_spawn(&_pid, argv[0], &files, nullptr, const_cast<char**>(argv), environ) != 0)
            _pid = 0;
        if (logLevel && ownLevel)
            ::setenv("ZORBEL_LOG_LEVEL", kept.c_str(), 1);
        else if (logLevel)
            ::unsetenv("ZORBEL_LOG_LEVEL");
        posix_spawn_file_actions_destroy(&files);
        _up = _pid > 0 && storeAccount() && benchhttp::waitAccepting(static_cast<uint16_t>(9050 + offset)) &&
              benchhttp::waitAccepting(static_cast<uint16_t>(wexmar::channels::kRequestPort + offset));
    }
    ~HeadlessProgram()
    {
        if (_pid > 0 && ::kill(_pid, SIGKILL) == 0)
            ::waitpid(_pid, nullptr, 0);
    }
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    bool up() const { return _up; }
    pid_t pid() const { return _pid; }
    int offset = 0;

private:
    pid_t _pid = 0;
    bool _up = false;
};

// The end of a text file, for an error.
inline std::string tail(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.substr(all.size() > 400 ? all.size() - 400 : 0);
}

// Why the program in the scratch folder root is not up.
inline std::string notUp(const std::string& root)
{
    return "the program did not start: " + tail(root + "/out.txt");
}

// Starts the add-in's client of the program and takes the program for up;
// whether the client started.
inline bool startClient(wexmar::TCliRuntimeAddin& client)
{
    if (client.Initialize())
        client.Start();
    client.markUp();
    return client.IsStarted();
}

// Resident and anonymous kilobytes of a process.
struct Resident
{
    long kb = 0;
    long anonymousKb = 0;
};

inline Resident residentOf(pid_t pid)
{
    Resident resident;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            resident.kb = std::atol(line.c_str() + 6);
        else if (line.rfind("RssAnon:", 0) == 0)
            resident.anonymousKb = std::atol(line.c_str() + 8);
    return resident;
}

// Processor ticks (user and system) of a process.
inline long long ticksOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; rest >> field && index <= 15; ++index)
        if (index == 14 || index == 15)
            ticks += std::atoll(field.c_str());
    return ticks;
}
}
