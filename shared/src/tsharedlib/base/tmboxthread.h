#pragma once
#include "base/tevent.h"
#include "base/tmsqqueue.h"
#include "base/tthread.h"

#include <cstdint>
#include <string>

// A thread that works off a mailbox of events in posting order. A wait that
// ends without an event calls onTimeout. A thread that stops when idle is
// started by the first post and ends itself once isIdle is true after a pass.
class TMBoxThread : public TThread
{
public:
    // timeout: the mailbox's receive time-out in microseconds, 0 = none.
    TMBoxThread(const std::string& name, int64_t timeout, bool stopWhenIdle);
    ~TMBoxThread() noexcept(false) override;

    // Takes ownership of the event.
    void post(TEvent* event);
    // Only from the mailbox thread itself (its handlers and onTimeout).
    void setTimeout(int64_t timeout) { _mailbox.setTimeout(timeout); }
    bool stopsWhenIdle() const { return _stopWhenIdle; }
    // After stop(): asserts that the thread is not enabled, then deletes every
    // event still queued.
    void checkStopped();

    void join() override;

protected:
    // One event; deleted by the thread when this returns.
    virtual void handle(TEvent* event) = 0;
    virtual void onTimeout() {}
    virtual bool isIdle() { return _mailbox.isEmpty(); }

    void run() override;

private:
    const bool _stopWhenIdle;
    TMsqQueue<TEvent> _mailbox;
};
