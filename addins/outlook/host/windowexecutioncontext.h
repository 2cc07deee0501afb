#pragma once
#include "host/executioncontext.h"
#include "link/base/tbase.h"
#include "log/tloggerptr.h"
#include "platform/mailtypes.h"
#include "platform/uiloop.h"

#include <deque>
#include <memory>
#include <set>

namespace wexmar {

// The work queue onto the mail client's thread: a hidden window of that
// thread's loop and a first-in first-out list of items, run one per message
// and never inside one another. Items posted before Start wait for it. Stop
// ends every wait for an item not yet begun with kStopped, and posts after it
// fail at once: an item nobody will run must not hold its caller.
class WindowExecutionContext : public ExecutionContext
{
public:
    static constexpr HResult kStopped = static_cast<HResult>(0x80004004u);

    // The loop must outlive this object.
    explicit WindowExecutionContext(UiLoop& loop);
    ~WindowExecutionContext() override;
    WindowExecutionContext(const WindowExecutionContext&) = delete;
    WindowExecutionContext& operator=(const WindowExecutionContext&) = delete;

    // On the loop's thread.
    HResult Start();
    HResult Stop();
    // Drops the waiting items unrun.
    int Clear();
    bool Post(const WorkItem& item) override;
    // Runs the call on the loop's thread and answers its result, or kStopped
    // when the queue stops (or has stopped) before it ran. Never call it on
    // the loop's thread: the item would wait behind its caller.
    int PostAndWait(const std::function<int()>& call);

    // A wait that another thread may end before its call has run, as a
    // server that stops while its thread waits does.
    struct Waiter;
    static std::shared_ptr<Waiter> NewWaiter();
    int PostAndWait(const std::function<int()>& call, const std::shared_ptr<Waiter>& waiter);
    // The wait answers kStopped at once, unless it was answered already or
    // its call has begun (that wait ends when the call returns). A call whose
    // wait was ended never runs.
    void EndWait(const std::shared_ptr<Waiter>& waiter);
    // Items posted and not yet run.
    size_t Pending();

private:

    // With _lock held.
    void Wake();
    void RunOne();

    UiLoop& _loop;
    TLock _lock{"wec_mutex"};
    // Guarded by _lock.
    int _window = 0;
    std::deque<WorkItem> _items;
    bool _running = false;
    bool _stopped = false;
    std::set<std::shared_ptr<Waiter>> _waiters;
    TLoggerPtr _logger;
};

}
