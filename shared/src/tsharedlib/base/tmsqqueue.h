#pragma once
#include "base/tcondition.h"
#include "base/tmsqqueueasync.h"

#include <atomic>
#include <cstdint>

// A TMsqQueueAsync whose pop waits for an entry, with a receive time-out in
// microseconds (0 waits without one). A wait may also end early on signal()
// or on a wake-up left pending by an earlier push; pop then answers null.
template <class T>
class TMsqQueue : public TMsqQueueAsync<T>
{
public:
    TMsqQueue(const std::string& name, int64_t timeout) : TMsqQueueAsync<T>(name), _timeout(timeout) {}

    void push(T* entry) override
    {
        TMsqQueueAsync<T>::push(entry);
        _condition.signal();
    }

    T* pop() override
    {
        if (this->isEmpty()) {
            const int64_t timeout = _timeout;
            if (timeout != 0)
                _condition.timedWait(timeout);
            else
                _condition.wait();
        }
        return TMsqQueueAsync<T>::pop();
    }

    // Wakes a receiver without an entry.
    void signal() { _condition.signal(); }
    void setTimeout(int64_t timeout) { _timeout = timeout; }
    int64_t timeout() const { return _timeout; }

private:
    TCondition _condition;
    std::atomic<int64_t> _timeout;
};
