/*
 * Times formatting and parsing of a TTimestamp for each format number from 0 to 3, and taking and
 * releasing a TLock through TLockGuard beside a bare std::recursive_mutex. The two lock loops have
 * the same body and no other thread contends, so their difference is the cost of the wrapper.
 */
#include "base/tlock.h"
#include "base/tlockguard.h"
#include "base/ttimestamp.h"

#include <benchmark/benchmark.h>

#include <mutex>

static void BM_TimestampFormat(benchmark::State& state)
{
    TTimestamp t(1229558399000000LL);
    const int format = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(t.toString(format));
}
BENCHMARK(BM_TimestampFormat)->DenseRange(0, 3);

static void BM_TimestampParse(benchmark::State& state)
{
    const int format = static_cast<int>(state.range(0));
    // Made once outside the loop and in the format it is parsed with, so that only parsing is
    // timed.
    const std::string text = TTimestamp(1229558399000000LL).toString(format);
    for (auto _ : state)
        benchmark::DoNotOptimize(TTimestamp(text, format).getTime());
}
BENCHMARK(BM_TimestampParse)->DenseRange(0, 3);

static void BM_TLockGuard(benchmark::State& state)
{
    TLock lock("BenchMutex");
    for (auto _ : state) {
        TLockGuard guard(lock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TLockGuard);

static void BM_BareRecursiveMutex(benchmark::State& state)
{
    std::recursive_mutex mutex;
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareRecursiveMutex);
