#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

// Gives the heap's free pages back once no large message (an answer made or
// a request received) has come for a while (TTimings::HttpLargeAnswerTrimDelay).
// Trimming after every large message had the next one fault the same pages
// in again; trimming once they stop still leaves an idle program small.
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

    // A large message was made or received: one trim follows once the
    // delay passes without another.
    void noteLargeMessage();

    // The process's own; it lives until the process ends, as messages may
    // be handled by workers that outlive every static object.
    static TIdleTrim& instance();

private:
    void run();

    std::mutex _mutex;
    std::condition_variable _changed;
    bool _pending = false;  // under _mutex
    bool _stop = false;     // under _mutex
    std::chrono::steady_clock::time_point _due;  // under _mutex
    Trim _trim;
    std::thread _thread;  // made at the first note
};
