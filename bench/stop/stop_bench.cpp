// The program's stop: from SIGTERM to the end of a connected program, idle,
// and while a stranger's 49 addresses hold 50 silent connections each on its
// peer port (stop_times.sh makes both, three rounds each). The slowest round
// of each against its goal.
#include "benchgoal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {
// Seconds of each stop, by kind, in the order the script printed them. Once failed is set it stays
// set, and neither kind gets a figure.
struct StopTimes
{
    std::vector<double> idle;
    std::vector<double> flood;
    long floodFiles = 0;  // the fewest files the program held when a flood's stop began
    bool failed = false;
};

// Reads one line for each stop: the kind, the seconds and, for a flood, the number of open files.
// The paths are put in single quotes for the shell, so none may contain one.
StopTimes run()
{
    const std::string command = std::string("bash '") + ZORBEL_STOP_TIMES_SCRIPT + "' '" + ZORBEL_PROGRAM + "' '" +
                                ZORBEL_STANDIN_SCRIPT + "' '" + ZORBEL_MAILCLIENT + "' '" + ZORBEL_WEXMAR + "' '" +
                                ZORBEL_MAILBOX_FIXTURE + "' '" + ZORBEL_STRANGER_SCRIPT + "'";
    StopTimes times;
    FILE* lines = ::popen(command.c_str(), "r");
    if (!lines) {
        times.failed = true;
        return times;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, lines)) {
        std::istringstream line(buffer);
        std::string kind;
        double seconds = 0;
        long files = 0;
        if (!(line >> kind))
            continue;
        // A kind without a number, such as "flood none", marks the run as failed, but reading goes
        // on so that the script can finish its output.
        if (!(line >> seconds)) {
            times.failed = true;
            continue;
        }
        // May be absent: files then stays 0, and only flood lines use it.
        line >> files;
        if (kind == "idle")
            times.idle.push_back(seconds);
        else if (kind == "flood") {
            times.flood.push_back(seconds);
            // The first flood sets the value, because the initial 0 would win every comparison.
            // Counts of 2460 and then 2455 leave 2455.
            times.floodFiles = times.flood.size() == 1 ? files : std::min(times.floodFiles, files);
        }
    }
    // Gives the script's exit status, so a script that breaks off after some good lines still
    // fails the run.
    if (::pclose(lines) != 0)
        times.failed = true;
    return times;
}

void record(const char* goal, const std::vector<double>& rounds, double target, bool failed,
            const std::string& extra = std::string())
{
    char targetText[32];
    // Shows whole seconds only: a target of 1.5 would be printed as 2 but compared as 1.5.
    std::snprintf(targetText, sizeof targetText, "< %.0f s", target);
    if (rounds.empty() || failed) {
        recordBenchGoal(goal, "no figure", "-", targetText, false);
        return;
    }
    // The return above makes sure there is a round to point at. Rounds of 0.412, 0.398 and 0.455
    // give "0.455 s (slowest of 3)" and the spread "0.398-0.455 s"; the slowest alone decides the
    // goal.
    const auto [least, most] = std::minmax_element(rounds.begin(), rounds.end());
    char measured[96];
    char spread[64];
    std::snprintf(measured, sizeof measured, "%.3f s (slowest of %zu)%s", *most, rounds.size(), extra.c_str());
    std::snprintf(spread, sizeof spread, "%.3f-%.3f s", *least, *most);
    std::printf("%s: %s\n", goal, measured);
    recordBenchGoal(goal, measured, spread, targetText, *most < target);
}

void BM_ProgramStop(benchmark::State& state)
{
    StopTimes times;
    for (auto _ : state)
        times = run();
    // Does not return: both goals are still recorded below, as having no figure.
    if (times.failed)
        state.SkipWithError("a round did not connect or did not end with 0");
    // max_element of an empty vector gives its end, which must not be read.
    if (!times.idle.empty())
        state.counters["idle_s"] = *std::max_element(times.idle.begin(), times.idle.end());
    if (!times.flood.empty())
        state.counters["flood_s"] = *std::max_element(times.flood.begin(), times.flood.end());
    record("P7 SIGTERM to exit, connected and idle", times.idle, 1, times.failed);
    record("P7 SIGTERM to exit, 49 x 50 silent peer connections held", times.flood, 2, times.failed,
           ", " + std::to_string(times.floodFiles) + " files open");
}
BENCHMARK(BM_ProgramStop)->Iterations(1)->Unit(benchmark::kSecond);
}
