/*
 * Moves work from other threads onto the loop's thread through a list of items and messages to a
 * hidden window. Post adds an item and Wake sends a message; RunOne then takes one item, runs it
 * without the lock and wakes again if more are left. PostAndWait wraps a call in such an item and
 * sleeps on a Waiter until the call, Stop or EndWait answers it. The lock guards the list, the
 * flags and each waiter's answer.
 */
#include "host/windowexecutioncontext.h"

namespace wexmar {

// Shared by the waiting caller, the set of waiters and the queued item, so it is still there when
// an item runs after its caller has gone. The first answer wins; later ones leave it alone.
struct WindowExecutionContext::Waiter
{
    TSignal done;
    // Guarded by the queue's lock.
    bool answered = false;
    bool started = false;
    int result = kStopped;

    // With the queue's lock held. A call that has begun is let finish: its
    // caller's data must outlive it.
    void stop()
    {
        if (!answered && !started) {
            answered = true;
            result = kStopped;
            done.Signal();
        }
    }
};

WindowExecutionContext::WindowExecutionContext(UiLoop& loop) : _loop(loop), _logger(getLogger("addin.wec")) {}

WindowExecutionContext::~WindowExecutionContext()
{
    Stop();
}

HResult WindowExecutionContext::Start()
{
    TLockGuard guard(_lock);
    if (_window != 0)
        return S_OK_RESULT;
    _window = _loop.createWindow();
    if (_window == 0) {
        LOG4CXX_ERROR(_logger, "Failed to create marshalling window");
        return E_FAIL_RESULT;
    }
    _stopped = false;
    // One message is enough for any number of early items, because RunOne sends the next itself.
    if (!_items.empty())
        Wake();
    return S_OK_RESULT;
}

HResult WindowExecutionContext::Stop()
{
    TLockGuard guard(_lock);
    _stopped = true;
    // The items themselves stay in the list; if one is run later, it finds its waiter answered and
    // returns without making the call.
    for (const auto& waiter : _waiters)
        waiter->stop();
    if (_window == 0)
        return S_OK_RESULT;
    const bool destroyed = _loop.destroyWindow(_window);
    // Zeroed even after a failure, so a second Stop, such as the destructor's, does not destroy
    // the window again.
    _window = 0;
    if (!destroyed) {
        LOG4CXX_ERROR(_logger, "Failed to destroy marshalling window");
        return E_FAIL_RESULT;
    }
    return S_OK_RESULT;
}

int WindowExecutionContext::Clear()
{
    TLockGuard guard(_lock);
    _items.clear();
    return 0;
}

bool WindowExecutionContext::Post(const WorkItem& item)
{
    TLockGuard guard(_lock);
    if (_stopped)
        return false;
    _items.push_back(item);
    Wake();
    return true;
}

std::shared_ptr<WindowExecutionContext::Waiter> WindowExecutionContext::NewWaiter()
{
    return std::make_shared<Waiter>();
}

void WindowExecutionContext::EndWait(const std::shared_ptr<Waiter>& waiter)
{
    TLockGuard guard(_lock);
    if (waiter)
        waiter->stop();
}

int WindowExecutionContext::PostAndWait(const std::function<int()>& call)
{
    return PostAndWait(call, NewWaiter());
}

int WindowExecutionContext::PostAndWait(const std::function<int()>& call, const std::shared_ptr<Waiter>& waiter)
{
    {
        TLockGuard guard(_lock);
        if (_stopped)
            return kStopped;
        // Registered before the item is posted, so that a Stop coming right after the post finds
        // the waiter and can end it.
        _waiters.insert(waiter);
    }
    const bool posted = Post([this, waiter, call] {
        {
            // A wait answered as stopped has let its caller go: the call
            // would run on data that is gone, for nobody.
            TLockGuard guard(_lock);
            if (waiter->answered)
                return;
            waiter->started = true;
        }
        // Made without the lock, so the call may take as long as it needs while other threads post
        // or stop the queue.
        const int result = call();
        TLockGuard guard(_lock);
        if (!waiter->answered) {
            waiter->answered = true;
            waiter->result = result;
            waiter->done.Signal();
        }
    });
    // A refused post has no item to answer the waiter, so waiting would not end.
    if (posted)
        waiter->done.Wait(-1);
    TLockGuard guard(_lock);
    _waiters.erase(waiter);
    return posted ? waiter->result : kStopped;
}

size_t WindowExecutionContext::Pending()
{
    TLockGuard guard(_lock);
    return _items.size();
}

void WindowExecutionContext::Wake()
{
    // Without a window the item just stays in the list until Start sends the message.
    if (_window != 0)
        _loop.postMessage(_window, [this] { RunOne(); });
}

void WindowExecutionContext::RunOne()
{
    WorkItem item;
    {
        TLockGuard guard(_lock);
        if (_running) {
            // A nested loop inside the running item: the next item waits for
            // it to return.
            LOG4CXX_FATAL(_logger, "WindowExecutionContext does not support recursion");
            // This message is used up without an item, but the running item wakes the queue again
            // when it ends, so nothing is left behind.
            return;
        }
        // Normal after Clear, which drops items but not the messages already sent for them.
        if (_items.empty())
            return;
        _running = true;
        item = std::move(_items.front());
        _items.pop_front();
    }
    item();
    TLockGuard guard(_lock);
    _running = false;
    if (!_items.empty())
        Wake();
}

}
