/*
 * Trims the heap from one background thread after notes of churn have ceased for a delay, then
 * once more later. noteHeapChurn stores the time and raises _pending; run sleeps until that time
 * plus the delay, looks again and trims. The destructor sets _stop, wakes the thread and joins it.
 */
#include "base/tidletrim.h"

#include "base/ttimings.h"

#include <malloc.h>

#include <new>

TIdleTrim::TIdleTrim(Trim trim) : _trim(trim ? std::move(trim) : Trim([] { ::malloc_trim(0); }))
{
}

TIdleTrim::~TIdleTrim()
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _stop = true;
    }
    _changed.notify_all();
    if (_thread.joinable())
        _thread.join();
}

TIdleTrim& TIdleTrim::instance()
{
    // Never destroyed; in static memory, so leak checks see it.
    alignas(TIdleTrim) static unsigned char room[sizeof(TIdleTrim)];
    static TIdleTrim* const made = new (room) TIdleTrim();
    return *made;
}

void TIdleTrim::noteHeapChurn()
{
    // Stored before the flag is raised, so a thread that sees the flag also finds this time or a
    // later one.
    _lastNote.store(std::chrono::steady_clock::now().time_since_epoch().count());
    if (_pending.exchange(true))
        return;  // the waiting thread reads the later note's time
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (!_thread.joinable())
            _thread = std::thread([this] { run(); });
    }
    _changed.notify_all();
}

void TIdleTrim::run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> guard(_mutex);
    while (!_stop) {
        if (!_pending && _settling) {
            // True means a note or a stop came first; false means the settle time was reached.
            if (_changed.wait_until(guard, _settleAt, [this] { return _pending || _stop; }))
                continue;
            _settling = false;
            // Released during the trim, so that a note or the destructor need not wait for it.
            guard.unlock();
            _trim();
            guard.lock();
            continue;
        }
        if (!_pending) {
            // Nothing to give back: asleep until the next note.
            _changed.wait(guard, [this] { return _pending || _stop; });
            continue;
        }
        const Clock::rep last = _lastNote;
        const auto delay = std::chrono::microseconds(TTimings::get(TTimings::HeapTrimDelay));
        const Clock::time_point due = Clock::time_point(Clock::duration(last)) + delay;
        if (Clock::now() < due) {
            // Later notes do not end this sleep. With a delay of 10 s and notes at 0 and 4, it
            // wakes at 10, finds 14 due and sleeps again.
            _changed.wait_until(guard, due, [this] { return _stop; });
            continue;
        }
        // Cleared before trimming, so a note during the trim raises it anew and gets its own.
        _pending = false;
        // A note between the look at its time and the line above: wait on.
        if (_lastNote != last) {
            _pending = true;
            continue;
        }
        guard.unlock();
        _trim();
        guard.lock();
        _settling = true;
        _settleAt = Clock::now() + kSettleDelays * delay;
    }
}
