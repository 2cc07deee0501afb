#pragma once
// The two sides of a ratio goal measured in turn, A, B, A, B, ..., so that
// a moment of load on a shared machine falls on one round of both rather
// than on all of one side; each round gives the ratio A / B, and a goal is
// judged on the median of the rounds, with their spread beside it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

class BenchRatio
{
public:
    // At least this many rounds; ZORBEL_BENCH_ROUNDS may ask for more.
    static constexpr int kMinRounds = 5;

    // One measure of a side: any positive figure (seconds, requests a
    // second, ...); zero or less when it could not be taken, which ends the
    // rounds.
    using Measure = std::function<double()>;

    // Each side once unrecorded when warmUp (caches, connections), then the
    // rounds: at least wanted of them.
    static BenchRatio interleave(const Measure& a, const Measure& b, bool warmUp = false, int wanted = kMinRounds)
    {
        BenchRatio result;
        if (warmUp && (a() <= 0 || b() <= 0))
            return result;
        const int count = std::max(wanted, rounds());
        for (int round = 0; round < count; ++round) {
            const double first = a();
            const double second = first > 0 ? b() : 0;
            if (first <= 0 || second <= 0) {
                result._a.clear();
                result._b.clear();
                return result;
            }
            result._a.push_back(first);
            result._b.push_back(second);
        }
        return result;
    }

    // The rounds of figures taken in turn elsewhere: a[i] over b[i].
    static BenchRatio of(const std::vector<double>& a, const std::vector<double>& b)
    {
        BenchRatio result;
        if (a.size() != b.size() || a.empty())
            return result;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] <= 0 || b[i] <= 0)
                return result;
        result._a = a;
        result._b = b;
        return result;
    }

    static int rounds()
    {
        const char* asked = std::getenv("ZORBEL_BENCH_ROUNDS");
        return std::max(kMinRounds, asked ? std::atoi(asked) : 0);
    }

    // False when a measure failed: no figures.
    bool valid() const { return !_a.empty(); }

    std::vector<double> ratios() const
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < _a.size(); ++i)
            ratios.push_back(_a[i] / _b[i]);
        return ratios;
    }
    double median() const { return medianOf(ratios()); }
    // The medians of each side's own measures.
    double medianA() const { return medianOf(_a); }
    double medianB() const { return medianOf(_b); }
    const std::vector<double>& measuresA() const { return _a; }
    const std::vector<double>& measuresB() const { return _b; }

    // "0.42x" style text for a ratio.
    static std::string text(double ratio)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.3gx", ratio);
        return text;
    }
    // "0.38x-0.47x (5 rounds)": the least and the most ratio of the rounds.
    std::string spreadText() const { return spreadOf(ratios(), "x"); }
    // The same of a list of figures, each followed by unit.
    static std::string spreadOf(const std::vector<double>& figures, const std::string& unit)
    {
        if (figures.empty())
            return "-";
        const auto [least, most] = std::minmax_element(figures.begin(), figures.end());
        char text[96];
        std::snprintf(text, sizeof text, "%.3g%s-%.3g%s (%zu rounds)", *least, unit.c_str(), *most, unit.c_str(),
                      figures.size());
        return text;
    }
    static double medianOf(std::vector<double> figures)
    {
        if (figures.empty())
            return 0;
        std::sort(figures.begin(), figures.end());
        const size_t middle = figures.size() / 2;
        return figures.size() % 2 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2;
    }

private:
    std::vector<double> _a;
    std::vector<double> _b;
};
