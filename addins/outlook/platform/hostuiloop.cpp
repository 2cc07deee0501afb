/*
 * Queues messages from any thread and runs them one at a time on the thread that called run or
 * runUntil. One mutex guards windows, queue and quit flag, but it is never held while a message or
 * a done condition runs, so these may post, destroy windows or start a nested loop.
 */
#include "platform/hostuiloop.h"

#include "platform/mailboxcache.h"

namespace wexmar {

int HostUiLoop::createWindow()
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Numbers start at 1 and are not reused, so a stale number cannot reach a newer window.
    const int window = _nextWindow++;
    _windows.insert(window);
    return window;
}

bool HostUiLoop::destroyWindow(int window)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_windows.erase(window) == 0)
        return false;
    // Messages still queued for the window go with it; they may refer to things their owner is
    // about to destroy.
    for (auto it = _queue.begin(); it != _queue.end();)
        it = it->first == window ? _queue.erase(it) : it + 1;
    return true;
}

bool HostUiLoop::postMessage(int window, Message message)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (_windows.count(window) == 0)
            return false;
        _queue.emplace_back(window, std::move(message));
    }
    _wake.notify_all();
    return true;
}

void HostUiLoop::run()
{
    runUntil([] { return false; });
}

void HostUiLoop::runUntil(const std::function<bool()>& done)
{
    while (!done()) {
        Message message;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [this] { return _quit || !_queue.empty(); });
            // Quit goes before queued messages, which then stay unrun. The flag is not reset, so
            // nested loops and the outer one all return.
            if (_quit)
                return;
            message = std::move(_queue.front().second);
            _queue.pop_front();
        }
        // What the message changes in the mailbox is written once, after it.
        MailboxCache::Batch batch;
        // The message has already left the queue, so a nested loop started here cannot run it
        // again.
        message();
    }
}

void HostUiLoop::quit()
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _quit = true;
    }
    _wake.notify_all();
}

bool HostUiLoop::quitting() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _quit;
}

}
