// The program after a stranger's floods on its peer port: a new user's
// connected program with a desktop's 1,024 files, three rounds of 49
// processes from addresses of their own holding 50 silent connections each
// for 40 s, opened again as the program closes them (peer_port_flood.sh
// makes it all), and the program's resident memory 60 s after the last
// round, against the idle program's goal.
#include "benchgoal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

namespace {
const int kRounds = 3;

struct Resident
{
    long idleKb = 0;             // the most before the floods
    long floodKb = 0;            // the most while they lasted
    long afterKb[kRounds] = {};  // the last of the minute after each round
    int afterSeconds = 0;        // of the last round's minute
};

Resident run()
{
    const std::string command = std::string("bash '") + ZORBEL_PEER_FLOOD_SCRIPT + "' '" + ZORBEL_PROGRAM + "' '" +
                                ZORBEL_STANDIN_SCRIPT + "' '" + ZORBEL_MAILCLIENT + "' '" + ZORBEL_WEXMAR + "' '" +
                                ZORBEL_MAILBOX_FIXTURE + "' '" + ZORBEL_STRANGER_SCRIPT + "'";
    Resident resident;
    FILE* lines = ::popen(command.c_str(), "r");
    if (!lines)
        return resident;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, lines)) {
        std::istringstream line(buffer);
        std::string phase;
        int round = 0, second = 0;
        long kb = 0;
        if (!(line >> phase >> round >> second >> kb))
            continue;
        if (phase == "idle")
            resident.idleKb = std::max(resident.idleKb, kb);
        else if (phase == "flood")
            resident.floodKb = std::max(resident.floodKb, kb);
        else if (phase == "after" && round >= 1 && round <= kRounds) {
            resident.afterKb[round - 1] = kb;
            if (round == kRounds)
                resident.afterSeconds = second;
        }
    }
    ::pclose(lines);
    return resident;
}

double mb(long kb)
{
    return static_cast<double>(kb) / 1024;
}

void BM_ProgramAfterAPeerPortFlood(benchmark::State& state)
{
    Resident resident;
    for (auto _ : state) {
        resident = run();
        state.SetIterationTime(resident.afterSeconds);
    }
    const char* goal = "P6 idle RSS 60 s after 3 rounds of 49 addresses x 50 silent peer connections";
    if (resident.afterSeconds < 60 || resident.floodKb == 0) {
        state.SkipWithError("the program was not connected, or the floods did not run");
        recordBenchGoal(goal, "no figure", "-", "< 30 MB", false);
        return;
    }
    state.counters["idle_mb"] = mb(resident.idleKb);
    state.counters["flood_mb"] = mb(resident.floodKb);
    state.counters["after_mb"] = mb(resident.afterKb[kRounds - 1]);
    char text[160];
    std::snprintf(text, sizeof text,
                  "%.1f MB (idle %.1f MB before; %.1f, %.1f MB after the first rounds; at most %.1f MB meanwhile)",
                  mb(resident.afterKb[2]), mb(resident.idleKb), mb(resident.afterKb[0]), mb(resident.afterKb[1]),
                  mb(resident.floodKb));
    recordBenchGoal(goal, text, "-", "< 30 MB", mb(resident.afterKb[kRounds - 1]) < 30);
}
BENCHMARK(BM_ProgramAfterAPeerPortFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}
