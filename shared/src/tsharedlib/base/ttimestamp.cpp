#include "base/ttimestamp.h"

#include "base/taprinit.h"
#include "base/tdecimal.h"
#include "log/tassert.h"

#include <apr_date.h>

#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace {
std::atomic<int64_t> g_clockOffset{0};
// The held local clock; 0 while the system's runs.
std::atomic<apr_time_t> g_heldClock{0};

apr_time_t localNow()
{
    const apr_time_t held = g_heldClock.load(std::memory_order_relaxed);
    return held != 0 ? held : apr_time_now();
}

// Reads a field of the compact form as atoi would: only the characters that
// exist, a non-digit start gives 0.
int field(const std::string& text, size_t from, size_t length)
{
    if (from >= text.size())
        return 0;
    return std::atoi(text.substr(from, length).c_str());
}

// Skips leading blanks and tabs, takes the sign from the first remaining
// character and every digit after it, ignoring everything else ("1,234").
// Saturates at the 64-bit limit instead of overflowing.
int64_t readMilliseconds(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = i < text.size() && text[i] == '-';
    const int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            continue;
        const int digit = text[i] - '0';
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

// A count of units as microseconds; a count no time can hold (from text of
// outside) reads as 0, as other text that is no time does.
apr_time_t microseconds(int64_t count, int64_t unit)
{
    if (count > std::numeric_limits<int64_t>::max() / unit || count < std::numeric_limits<int64_t>::min() / unit)
        return 0;
    return count * unit;
}
}

TTimestamp::TTimestamp() : _time(localNow()) {}

void TTimestamp::fromString(const std::string& text, int format)
{
    switch (format) {
    case RFC822: {
        apr_time_t t = apr_date_parse_rfc(text.c_str());
        _time = t == APR_DATE_BAD ? 0 : t;
        break;
    }
    case COMPACT_UTC: {
        apr_time_exp_t exp{};
        exp.tm_year = field(text, 0, 4) - 1900;
        exp.tm_mon = field(text, 4, 2) - 1;
        exp.tm_mday = field(text, 6, 2);
        exp.tm_hour = field(text, 9, 2);
        exp.tm_min = field(text, 11, 2);
        exp.tm_sec = field(text, 13, 2);
        apr_time_t t = 0;
        _time = apr_time_exp_gmt_get(&t, &exp) == APR_SUCCESS ? t : 0;
        break;
    }
    case SECONDS:
        _time = microseconds(parseLeadingInteger(text), APR_USEC_PER_SEC);
        break;
    case MILLISECONDS:
        _time = microseconds(readMilliseconds(text), 1000);
        break;
    default:
        _time = 0;
    }
}

std::string TTimestamp::toString(int format) const
{
    switch (format) {
    case RFC822: {
        char buffer[APR_RFC822_DATE_LEN];
        if (apr_rfc822_date(buffer, _time) != APR_SUCCESS)
            return std::string();
        return buffer;
    }
    case COMPACT_UTC: {
        apr_time_exp_t exp{};
        apr_time_exp_gmt(&exp, _time);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%4d%02d%02dT%02d%02d%02dZ", exp.tm_year + 1900,
                      exp.tm_mon + 1, exp.tm_mday, exp.tm_hour, exp.tm_min, exp.tm_sec);
        return buffer;
    }
    case SECONDS:
        return std::to_string(_time / APR_USEC_PER_SEC);
    case MILLISECONDS:
        return std::to_string(static_cast<int64_t>(_time / 1000));
    default:
        return std::string();
    }
}

int TTimestamp::secondsOfDay() const
{
    apr_time_exp_t exp{};
    apr_time_exp_lt(&exp, _time);
    return exp.tm_hour * 3600 + exp.tm_min * 60 + exp.tm_sec;
}

void TTimestamp::holdClock(apr_time_t microseconds)
{
    g_heldClock.store(microseconds, std::memory_order_relaxed);
}

void TTimestamp::releaseClock()
{
    g_heldClock.store(0, std::memory_order_relaxed);
}

TTimestamp TTimestamp::correctedNow()
{
    return TTimestamp(localNow() + g_clockOffset.load());
}

void TTimestamp::setClockOffset(int64_t microseconds)
{
    g_clockOffset.store(microseconds);
}

int64_t TTimestamp::clockOffset()
{
    return g_clockOffset.load();
}
