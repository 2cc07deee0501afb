// Mailbox-thread round trips and pool task throughput, each beside the same
// work on as many bare std::threads taking it from a plain queue (one mutex,
// one condition variable): the least a queue of threads costs, the limit the
// ratio is taken against. The counter "ratio_to_bare" is the median over
// interleaved rounds of the time per operation divided by the bare queue's.
#include "base/threadpool.h"
#include "base/tmboxthread.h"
#include "benchgoal.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// The caller's side: wait until the workers have answered so many times. A
// waiter is woken once, when its count is reached, not at every answer.
class Reply
{
public:
    void give()
    {
        bool reached;
        {
            std::lock_guard<std::mutex> guard(_mutex);
            reached = ++_count >= _awaited;
        }
        if (reached)
            _cv.notify_one();
    }
    void take(long expected)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _awaited = expected;
        _cv.wait(lock, [&] { return _count >= expected; });
        _awaited = kNobody;
    }

private:
    static constexpr long kNobody = std::numeric_limits<long>::max();
    std::mutex _mutex;
    std::condition_variable _cv;
    long _count = 0;    // under _mutex
    long _awaited = kNobody;    // under _mutex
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

// The bare queue: its threads take std::functions from a deque under one
// mutex, one after the other while any is queued, and sleep on the condition
// only when none is; a post wakes a thread only when one sleeps.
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
        bool sleeper;
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _jobs.push_back(std::move(job));
            sleeper = _sleeping > 0;
        }
        if (sleeper)
            _cv.notify_one();
    }

private:
    void work()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;) {
            while (!_jobs.empty()) {
                std::function<void()> job = std::move(_jobs.front());
                _jobs.pop_front();
                lock.unlock();
                job();
                lock.lock();
            }
            if (_stop)
                return;
            ++_sleeping;
            _cv.wait(lock);
            --_sleeping;
        }
    }

    std::mutex _mutex;
    std::condition_variable _cv;
    // The rest under _mutex.
    std::deque<std::function<void()>> _jobs;
    int _sleeping = 0;
    bool _stop = false;
    std::vector<std::thread> _threads;    // joined by the destructor
};

// What each task of the throughput goal does, on either side: a few
// microseconds of arithmetic, a short task's worth. Tasks that only answer
// measure nothing but the threads' turns at one lock: four bare threads
// then run them slower than one does.
void taskWork()
{
    unsigned value = 1;
    for (int step = 0; step < 3000; ++step) {
        value = value * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(value);
    }
}

class CountingTask : public ThreadPoolCallbackInterface
{
public:
    explicit CountingTask(Reply& reply) : _reply(reply) {}
    void ThreadPoolCallback() override
    {
        taskWork();
        _reply.give();
    }

private:
    Reply& _reply;
};

const long kBatch = 1000;
// The pool's threads, and as many bare ones beside them.
const int kWorkers = 4;
// Per round of a goal: short rounds, many of them, so that both sides of
// each round meet the same load.
const long kRoundTrips = 5000;
const int kBatches = 20;
const int kGoalRounds = 15;

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point start, double count)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

// Nanoseconds per round trip through a mailbox thread, and through the bare queue.
double mailboxRoundTripNs()
{
    Reply reply;
    EchoThread thread(reply);
    const auto start = Clock::now();
    for (long i = 1; i <= kRoundTrips; ++i) {
        thread.post(new TEvent(1));
        reply.take(i);
    }
    return nsSince(start, kRoundTrips);
}

double bareRoundTripNs()
{
    Reply reply;
    BareQueue queue(1);
    const auto start = Clock::now();
    for (long i = 1; i <= kRoundTrips; ++i) {
        queue.post([&reply] { reply.give(); });
        reply.take(i);
    }
    return nsSince(start, kRoundTrips);
}

// Nanoseconds per batch of kBatch short tasks on kWorkers threads, of the pool and of the bare queue.
double poolBatchNs()
{
    Reply reply;
    ThreadPool pool(kWorkers, kWorkers);
    auto task = std::make_shared<CountingTask>(reply);
    const auto start = Clock::now();
    for (int r = 1; r <= kBatches; ++r) {
        for (long i = 0; i < kBatch; ++i)
            pool.AddTask(ThreadPoolTask(127, task, nullptr));
        reply.take(r * kBatch);
    }
    return nsSince(start, kBatches);
}

double bareBatchNs()
{
    Reply reply;
    BareQueue queue(kWorkers);
    const auto start = Clock::now();
    for (int r = 1; r <= kBatches; ++r) {
        for (long i = 0; i < kBatch; ++i)
            queue.post([&reply] {
                taskWork();
                reply.give();
            });
        reply.take(r * kBatch);
    }
    return nsSince(start, kBatches);
}
}

static void BM_MailboxRoundTrip(benchmark::State& state)
{
    Reply reply;
    EchoThread thread(reply);
    long sent = 0;
    for (auto _ : state) {
        thread.post(new TEvent(1));
        reply.take(++sent);
    }
}
BENCHMARK(BM_MailboxRoundTrip)->UseRealTime();

// The goal: rounds of kRoundTrips each, mailbox and bare queue in turn.
static void BM_MailboxVersusBare(benchmark::State& state)
{
    BenchRatio ratio;
    for (auto _ : state)
        ratio = BenchRatio::interleave(mailboxRoundTripNs, bareRoundTripNs, true, kGoalRounds);
    state.counters["ratio_to_bare"] = ratio.median();
    recordBenchRatio("P4 mailbox round trip vs bare std::thread + condvar queue", ratio, "<= 2x",
                     [](double median) { return median <= 2; });
}
BENCHMARK(BM_MailboxVersusBare)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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

// One iteration: a batch of 1,000 short tasks on kWorkers threads, until all have run.
static void BM_PoolThroughput(benchmark::State& state)
{
    Reply reply;
    ThreadPool pool(kWorkers, kWorkers);
    auto task = std::make_shared<CountingTask>(reply);
    long done = 0;
    for (auto _ : state) {
        for (long i = 0; i < kBatch; ++i)
            pool.AddTask(ThreadPoolTask(127, task, nullptr));
        done += kBatch;
        reply.take(done);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PoolThroughput)->UseRealTime()->Iterations(100);

// The goal: rounds of kBatches batches each, pool and bare queue in turn.
static void BM_PoolVersusBare(benchmark::State& state)
{
    BenchRatio ratio;
    for (auto _ : state)
        ratio = BenchRatio::interleave(poolBatchNs, bareBatchNs, true, kGoalRounds);
    state.counters["ratio_to_bare"] = ratio.median();
    recordBenchRatio("P4 thread-pool throughput vs bare std::thread + condvar queue", ratio, "<= 2x",
                     [](double median) { return median <= 2; });
}
BENCHMARK(BM_PoolVersusBare)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_BareQueueThroughput(benchmark::State& state)
{
    Reply reply;
    BareQueue queue(kWorkers);
    long done = 0;
    for (auto _ : state) {
        for (long i = 0; i < kBatch; ++i)
            queue.post([&reply] {
                taskWork();
                reply.give();
            });
        done += kBatch;
        reply.take(done);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareQueueThroughput)->UseRealTime();
