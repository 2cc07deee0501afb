#pragma once
#include "base/ttimings.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>

// A log line that an outsider can cause at will (a refused connection, a
// dropped message, an unknown path): written at most once a period, and
// then counting every event since the last one written, so that a flood
// costs a line a period. Its text is built only when it is written.
// Safe for several threads.
class TThrottledLine
{
public:
    // How the line counts its events, at its end:
    // " (<n> <noun>s <verb> since the last report)", " (<n> since ...)" without a noun.
    struct Tally
    {
        const char* noun = nullptr;  // "connection": "1 connection", "2 connections"
        const char* verb = nullptr;  // "refused"
        bool shownAlone = true;      // false: a line that stands for one event names no count
    };

    // The events a due line stands for, streamed as its count.
    class Since
    {
    public:
        Since(const Tally& tally, uint64_t events) : _tally(tally), _events(events) {}
        uint64_t events() const { return _events; }
        friend std::ostream& operator<<(std::ostream& out, const Since& since);

    private:
        const Tally& _tally;
        const uint64_t _events;
    };

    constexpr TThrottledLine(TTimings::Name period, Tally tally) : _period(period), _tally(tally) {}
    TThrottledLine(const TThrottledLine&) = delete;
    TThrottledLine& operator=(const TThrottledLine&) = delete;

    // Counts one event; when the line is due, calls write(since), as in
    // [&](const auto& since) { LOG4CXX_WARN(logger, "refused" << since); }.
    template <class Write>
    void note(Write&& write)
    {
        if (const uint64_t events = count())
            write(Since(_tally, events));
    }

private:
    // 0 while no line is due; else the events it stands for, this one included.
    uint64_t count();

    const TTimings::Name _period;
    const Tally _tally;
    std::mutex _mutex;
    // Under _mutex: events not written of yet, and when the last line went.
    uint64_t _pending = 0;
    bool _written = false;
    std::chrono::steady_clock::time_point _last{};
};
