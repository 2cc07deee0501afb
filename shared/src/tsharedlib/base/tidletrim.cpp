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
    const auto delay = std::chrono::microseconds(TTimings::get(TTimings::HeapTrimDelay));
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _due = std::chrono::steady_clock::now() + delay;
        _pending = true;
        if (!_thread.joinable())
            _thread = std::thread([this] { run(); });
    }
    _changed.notify_all();
}

void TIdleTrim::run()
{
    std::unique_lock<std::mutex> guard(_mutex);
    while (!_stop) {
        if (!_pending) {
            // Nothing to give back: asleep until the next large message.
            _changed.wait(guard, [this] { return _pending || _stop; });
            continue;
        }
        const auto due = _due;
        // Woken early by a later message (a new due time) or the stop.
        if (_changed.wait_until(guard, due, [this, due] { return _stop || _due != due; }))
            continue;
        _pending = false;
        guard.unlock();
        _trim();
        guard.lock();
    }
}
