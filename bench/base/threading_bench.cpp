// Mailbox-thread round trips and pool task throughput, each beside the same
// work on a bare std::thread + std::condition_variable queue. The counter
// "ratio_to_bare" is the time per operation divided by the bare queue's.
#include "base/threadpool.h"
#include "base/tmboxthread.h"
#include "benchgoal.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// The caller's side of a round trip: wait until the other thread answered.
class Reply
{
public:
    void give()
    {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            ++_count;
        }
        _cv.notify_one();
    }
    void take(long expected)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _cv.wait(lock, [&] { return _count >= expected; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    long _count = 0;
};

class EchoThread : public TMBoxThread
{
public:
    explicit EchoThread(Reply& reply) : TMBoxThread("Zorbel.Bench.Echo", 0, false), _reply(reply) { start(); }
    ~EchoThread() override { stop(); }

protected:
    void handle(TEvent*) override { _reply.give(); }

private:
    Reply& _reply;
};

// The bare queue: workers take std::functions from a deque under one mutex.
class BareQueue
{
public:
    explicit BareQueue(int workers)
    {
        for (int i = 0; i < workers; ++i)
            _threads.emplace_back([this] { work(); });
    }
    ~BareQueue()
    {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _stop = true;
        }
        _cv.notify_all();
        for (auto& thread : _threads)
            thread.join();
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _jobs.push_back(std::move(job));
        }
        _cv.notify_one();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _cv.wait(lock, [this] { return _stop || !_jobs.empty(); });
                if (_jobs.empty())
                    return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            job();
        }
    }

    std::mutex _mutex;
    std::condition_variable _cv;
    std::deque<std::function<void()>> _jobs;
    bool _stop = false;
    std::vector<std::thread> _threads;
};

class CountingTask : public ThreadPoolCallbackInterface
{
public:
    explicit CountingTask(Reply& reply) : _reply(reply) {}
    void ThreadPoolCallback() override { _reply.give(); }

private:
    Reply& _reply;
};

const long kBatch = 1000;

double bareRoundTripNs()
{
    static const double value = [] {
        Reply reply;
        BareQueue queue(1);
        const long count = 20000;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 1; i <= count; ++i) {
            queue.post([&reply] { reply.give(); });
            reply.take(i);
        }
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / count;
    }();
    return value;
}

double bareBatchNs(int workers)
{
    Reply reply;
    BareQueue queue(workers);
    const int rounds = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 1; r <= rounds; ++r) {
        for (long i = 0; i < kBatch; ++i)
            queue.post([&reply] { reply.give(); });
        reply.take(r * kBatch);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds;
}

double elapsedNsPerIteration(benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
           static_cast<double>(state.iterations());
}
}

static void BM_MailboxRoundTrip(benchmark::State& state)
{
    Reply reply;
    EchoThread thread(reply);
    long sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        thread.post(new TEvent(1));
        reply.take(++sent);
    }
    const double ratio = elapsedNsPerIteration(state, start) / bareRoundTripNs();
    state.counters["ratio_to_bare"] = ratio;
    recordBenchGoal("P4 mailbox round trip vs bare std::thread + condvar queue", benchRatioText(ratio), "<= 2x",
                    ratio <= 2);
}
// Fixed counts: one run, one goal row.
BENCHMARK(BM_MailboxRoundTrip)->UseRealTime()->Iterations(20000);

static void BM_BareQueueRoundTrip(benchmark::State& state)
{
    Reply reply;
    BareQueue queue(1);
    long sent = 0;
    for (auto _ : state) {
        queue.post([&reply] { reply.give(); });
        reply.take(++sent);
    }
}
BENCHMARK(BM_BareQueueRoundTrip)->UseRealTime();

// One iteration: a batch of 1,000 tasks on 4 workers, until all have run.
static void BM_PoolThroughput(benchmark::State& state)
{
    Reply reply;
    ThreadPool pool(4, 4);
    auto task = std::make_shared<CountingTask>(reply);
    long done = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (long i = 0; i < kBatch; ++i)
            pool.AddTask(ThreadPoolTask(127, task, nullptr));
        done += kBatch;
        reply.take(done);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    const double ratio = elapsedNsPerIteration(state, start) / bareBatchNs(4);
    state.counters["ratio_to_bare"] = ratio;
    recordBenchGoal("P4 thread-pool throughput vs bare std::thread + condvar queue", benchRatioText(ratio),
                    "<= 2x", ratio <= 2);
}
BENCHMARK(BM_PoolThroughput)->UseRealTime()->Iterations(100);

static void BM_BareQueueThroughput(benchmark::State& state)
{
    Reply reply;
    BareQueue queue(4);
    long done = 0;
    for (auto _ : state) {
        for (long i = 0; i < kBatch; ++i)
            queue.post([&reply] { reply.give(); });
        done += kBatch;
        reply.take(done);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareQueueThroughput)->UseRealTime();
