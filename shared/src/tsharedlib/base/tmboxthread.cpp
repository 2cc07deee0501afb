#include "base/tmboxthread.h"

#include "base/tlockguard.h"
#include "log/tassert.h"

#include <memory>

TMBoxThread::TMBoxThread(const std::string& name, int64_t timeout, bool stopWhenIdle)
    : TThread(name), _stopWhenIdle(stopWhenIdle), _mailbox(name, timeout)
{
}

TMBoxThread::~TMBoxThread() noexcept(false)
{
    // A thread that ended itself after its last event may still be on its
    // way out; make sure it is gone before the mailbox goes. A thread still
    // enabled here is the owner's fault: stop it, then report it.
    const bool wasEnabled = enabled();
    if (wasEnabled)
        stop();
    else
        join();
    TASSERT(logger(), wasEnabled == false);
}

void TMBoxThread::post(TEvent* event)
{
    TLockGuard guard(lock());
    _mailbox.push(event);
    if (_stopWhenIdle && !enabled())
        start();
}

void TMBoxThread::checkStopped()
{
    TASSERT(logger(), ! enabled());
    _mailbox.clear();
}

void TMBoxThread::join()
{
    _mailbox.signal();
    TThread::join();
}

void TMBoxThread::run()
{
    std::unique_ptr<TEvent> event(_mailbox.pop());
    if (!enabled())
        return;
    if (event)
        handle(event.get());
    else
        onTimeout();
    event.reset();

    if (_stopWhenIdle) {
        TLockGuard guard(lock());
        if (isIdle())
            disable();
    }
}
