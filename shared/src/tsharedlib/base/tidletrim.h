#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

// Gives the heap's free pages back once nothing has left free pages amid it
// for a while (TTimings::HeapTrimDelay): a large message (an answer made or a
// request received), a flood of connections to the peer port, whose many
// threads each leave what they freed in an arena of their own. Trimming
// after every one had the next fault the same pages in again; trimming once
// they stop still leaves an idle program small.
class TIdleTrim
{
public:
    using Trim = std::function<void()>;

    // trim: what gives the pages back (the C library's trim unless given).
    explicit TIdleTrim(Trim trim = Trim());
    // Stops at once; a trim still waiting for its delay is dropped.
    ~TIdleTrim();
    TIdleTrim(const TIdleTrim&) = delete;
    TIdleTrim& operator=(const TIdleTrim&) = delete;

    // What counts as large: its text, parsed or built, leaves free pages
    // amid the heap.
    static const std::size_t LargeMessageBytes = 1024 * 1024;
    static constexpr int kSettleDelays = 8;

    // Free pages were left amid the heap: one trim follows once the delay
    // passes without another note, and one more kSettleDelays delays later
    // for what the last of them (a flood's connections) freed as they ended. Cheap enough for every connection of a
    // flood: a note while a trim is pending takes no lock.
    void noteHeapChurn();

    // The process's own; it lives until the process ends, as messages may
    // be handled by workers that outlive every static object.
    static TIdleTrim& instance();

private:
    void run();

    std::mutex _mutex;
    std::condition_variable _changed;
    // Set by a note, cleared by the trim thread before it trims; a note that
    // sets it takes _mutex before it wakes the thread, so no wake-up is lost.
    std::atomic<bool> _pending{false};
    // The steady clock's count at the latest note.
    std::atomic<std::chrono::steady_clock::rep> _lastNote{0};
    bool _stop = false;  // under _mutex
    // The second trim's time, once the first is done; under _mutex.
    std::chrono::steady_clock::time_point _settleAt;
    bool _settling = false;  // under _mutex
    Trim _trim;
    std::thread _thread;  // made at the first note
};
