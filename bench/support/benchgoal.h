#pragma once
// One row of the goal table `make bench` prints at its end. Each benchmark
// that checks a goal appends its row to the file named by ZORBEL_BENCH_GOALS
// (tab-separated: goal, measured, target, met); without it nothing is written.
#include <cstdio>
#include <cstdlib>
#include <string>

inline void recordBenchGoal(const std::string& goal, const std::string& measured,
                            const std::string& target, bool met)
{
    const char* path = std::getenv("ZORBEL_BENCH_GOALS");
    if (!path || !*path)
        return;
    if (FILE* out = std::fopen(path, "a"))
    {
        std::fprintf(out, "%s\t%s\t%s\t%s\n", goal.c_str(), measured.c_str(),
                     target.c_str(), met ? "met" : "not met");
        std::fclose(out);
    }
}

// "0.42x" style text for a ratio.
inline std::string benchRatioText(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3gx", ratio);
    return text;
}
