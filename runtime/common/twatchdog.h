#pragma once
#include "base/tthread.h"
#include "base/ttimestamp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Watches long operations: each registered task may live through a number of
// checks (its time-out divided by the period); one that reaches that number
// is logged with every running task and raises the logged assertion, which
// ends the program's normal course through the fatal-exception hook.
class TWatchdog : public TThread
{
public:
    // The process-wide watchdog, made at its first use; its thread is
    // started by the runtime.
    static TWatchdog& instance();

    // period: microseconds between checks.
    explicit TWatchdog(int64_t period);
    ~TWatchdog() noexcept(false) override;

    void registerTask(const std::string& name, int64_t timeout);
    // Removes the oldest task of that name; none: nothing happens.
    void unregisterTask(const std::string& name);
    // One check of every task (what the thread does once per period).
    void check();

    int64_t getPeriod() const { return _period; }
    std::size_t taskCount();

protected:
    void run() override;

private:
    struct Task
    {
        std::string name;
        int32_t limit;
        int32_t count;
        TTimestamp start;
        std::thread::id thread;
    };

    TLock _lock{"watchdog"};
    TLoggerPtr _logger;
    std::vector<std::unique_ptr<Task>> _tasks;
    const int64_t _period;
};
