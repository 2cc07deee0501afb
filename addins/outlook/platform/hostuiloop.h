#pragma once
#include "platform/uiloop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <utility>

namespace wexmar {

// The stand-in mail client's message loop: runs on the thread that calls
// run() until quit() is asked. A message may run a nested loop (a modal
// dialog does), which serves the queue until its own condition holds.
class HostUiLoop : public UiLoop
{
public:
    int createWindow() override;
    bool destroyWindow(int window) override;
    bool postMessage(int window, Message message) override;

    // Runs messages until quit() is asked.
    void run();
    // A nested loop: runs messages until done answers true (it is asked after
    // each message, so only a message may make it true) or quit() is asked.
    void runUntil(const std::function<bool()>& done);
    // May be called from any thread.
    void quit();
    bool quitting() const;

private:
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    // Guarded by _mutex.
    std::deque<std::pair<int, Message>> _queue;
    std::set<int> _windows;
    int _nextWindow = 1;
    bool _quit = false;
};

}
