#pragma once
#include <apr_time.h>

#include <cstdint>
#include <string>

// The system's time value: microseconds since 1970-01-01 UTC, with four text
// forms: 0 RFC 822 (GMT), 1 compact UTC "YYYYMMDDThhmmssZ", 2 decimal seconds,
// 3 decimal milliseconds. Other format numbers write "" and read as 0.
class TTimestamp
{
public:
    enum Format { RFC822 = 0, COMPACT_UTC = 1, SECONDS = 2, MILLISECONDS = 3 };

    // The current time.
    TTimestamp();
    explicit TTimestamp(apr_time_t microseconds) : _time(microseconds) {}
    TTimestamp(const std::string& text, int format) { fromString(text, format); }

    void fromString(const std::string& text, int format);
    std::string toString(int format = RFC822) const;

    apr_time_t getTime() const { return _time; }
    void set(apr_time_t microseconds) { _time = microseconds; }
    int64_t getSeconds() const { return _time / APR_USEC_PER_SEC; }
    void setSeconds(int64_t seconds) { _time = seconds * APR_USEC_PER_SEC; }
    // Seconds since local midnight.
    int secondsOfDay() const;

    // The current time corrected towards the central service's clock.
    static TTimestamp correctedNow();
    static void setClockOffset(int64_t microseconds);
    static int64_t clockOffset();

    bool operator==(const TTimestamp& other) const { return _time == other._time; }
    bool operator<(const TTimestamp& other) const { return _time < other._time; }

private:
    // The local clock the current time is read from: the system's, or while
    // a test's TTestClock holds it, the time it was last held at. Only that
    // test clock reaches it; the program never holds it.
    friend class TTestClock;
    static void holdClock(apr_time_t microseconds);
    static void releaseClock();

    apr_time_t _time = 0;
};
