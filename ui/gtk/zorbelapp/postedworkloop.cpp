/*
 * Callers queue work under the mutex and one thread takes it out from the front.
 */
#include "postedworkloop.h"

PostedWorkLoop::PostedWorkLoop() : _thread([this] { run(); }) {}

PostedWorkLoop::~PostedWorkLoop()
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _ending = true;
    }
    _posted.notify_one();
    _thread.join();
}

void PostedWorkLoop::post(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.push_back(std::move(call));
    }
    _posted.notify_one();
}

void PostedWorkLoop::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _posted.wait(lock, [this] { return _ending || !_calls.empty(); });
        // An empty queue gets past the wait only when ending, so calls still queued run first.
        if (_calls.empty())
            return;
        std::function<void()> call = std::move(_calls.front());
        _calls.pop_front();
        // Released during the call, so that it can post further work without deadlock.
        lock.unlock();
        call();
        lock.lock();
    }
}
