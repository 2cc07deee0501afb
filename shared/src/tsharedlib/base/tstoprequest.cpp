/*
 * Lets long work on a thread end early: a Scope hangs a request on the thread, and current and
 * pause find it through the thread-local pointer, so the functions between need no parameter.
 */
#include "base/tstoprequest.h"

#include <chrono>
#include <thread>

namespace {
// The request the calling thread works under; none outside a scope.
thread_local const TStopRequest* t_current = nullptr;
}

bool TStopRequest::current()
{
    return t_current && t_current->raised();
}

void TStopRequest::raise()
{
    {
        std::lock_guard<std::mutex> guard(_pauseMutex);
        _raised.store(true, std::memory_order_release);
    }
    _raisedNow.notify_all();
}

bool TStopRequest::pause(int64_t microseconds)
{
    const TStopRequest* request = t_current;
    const auto time = std::chrono::microseconds(microseconds);
    if (!request) {
        std::this_thread::sleep_for(time);
        return false;
    }
    std::unique_lock<std::mutex> guard(request->_pauseMutex);
    // The predicate is tested before the first wait, so a request already raised returns true at
    // once; a spurious wake-up resumes waiting.
    return request->_raisedNow.wait_for(guard, time, [request] { return request->raised(); });
}

TStopRequest::Scope::Scope(const TStopRequest& request) : _previous(t_current)
{
    t_current = &request;
}

TStopRequest::Scope::~Scope()
{
    t_current = _previous;
}
