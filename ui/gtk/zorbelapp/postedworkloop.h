#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own that runs posted calls one at a time, in the order
// posted: the main loop of the program without windows, for the work the
// desktop shell does on its main thread.
class PostedWorkLoop
{
public:
    PostedWorkLoop();
    // Runs what was posted before, then ends the thread.
    ~PostedWorkLoop();
    PostedWorkLoop(const PostedWorkLoop&) = delete;
    PostedWorkLoop& operator=(const PostedWorkLoop&) = delete;

    // Any thread; returns at once.
    void post(std::function<void()> call);

private:
    void run();

    std::mutex _mutex;
    std::condition_variable _posted;
    std::deque<std::function<void()>> _calls;  // guarded by _mutex
    bool _ending = false;                      // guarded by _mutex
    std::thread _thread;
};
