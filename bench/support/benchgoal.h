#pragma once
// One row of the goal table `make bench` prints at its end. Each benchmark
// that checks a goal appends its row to the file named by ZORBEL_BENCH_GOALS
// (tab-separated: goal, measured, spread, target, met); without it nothing
// is written. A ratio goal is measured in interleaved rounds (benchratio.h):
// "measured" is their median, on which "met" is decided, and "spread" the
// least and the most of them; a goal of one figure has "-" there.
#include "benchratio.h"

#include <cstdio>
#include <cstdlib>
#include <string>

inline void recordBenchGoal(const std::string& goal, const std::string& measured, const std::string& spread,
                            const std::string& target, bool met)
{
    const char* path = std::getenv("ZORBEL_BENCH_GOALS");
    if (!path || !*path)
        return;
    if (FILE* out = std::fopen(path, "a"))
    {
        std::fprintf(out, "%s\t%s\t%s\t%s\t%s\n", goal.c_str(), measured.c_str(), spread.c_str(), target.c_str(),
                     met ? "met" : "not met");
        std::fclose(out);
    }
}

// The row of a ratio goal: its median as measured (with extra words after
// it when given), the spread of its rounds; met when meets(median) holds.
// Not met at all when a round failed.
template <typename Meets>
void recordBenchRatio(const std::string& goal, const BenchRatio& ratio, const std::string& target, Meets meets,
                      const std::string& extra = std::string())
{
    const double median = ratio.median();
    std::printf("%s: median %s, rounds %s\n", goal.c_str(), BenchRatio::text(median).c_str(),
                ratio.spreadText().c_str());
    recordBenchGoal(goal, ratio.valid() ? BenchRatio::text(median) + extra : "no figure", ratio.spreadText(), target,
                    ratio.valid() && meets(median));
}
