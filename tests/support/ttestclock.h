#pragma once
#include <apr_time.h>

#include <cstdint>

// The one clock tests hold and step. While it lives, the current time
// (TTimestamp(), and the corrected time read from it) stands where it was
// put; it runs again when the clock goes, however the test ended. One at a
// time in a process.
class TTestClock
{
public:
    // Held at the current time.
    TTestClock();
    // Held at microseconds since 1970 (not 0).
    explicit TTestClock(apr_time_t at);
    ~TTestClock();
    TTestClock(const TTestClock&) = delete;
    TTestClock& operator=(const TTestClock&) = delete;

    apr_time_t now() const { return _at; }
    void setTo(apr_time_t at);
    void step(int64_t microseconds) { setTo(_at + microseconds); }

private:
    apr_time_t _at;
};
