#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Value types of the mail client's interface, in the layouts the mail
// client's own formats use.
namespace wexmar {

// Results: 0 success, negative failure.
using HResult = int32_t;
const HResult S_OK_RESULT = 0;
const HResult E_FAIL_RESULT = static_cast<HResult>(0x80004005u);
const HResult E_INVALIDARG_RESULT = static_cast<HResult>(0x80070057u);
const HResult NOT_FOUND_RESULT = static_cast<HResult>(0x8004010Fu);

// 100-nanosecond units since 1 January 1601, UTC unless said otherwise.
using FileTime = uint64_t;

// Calendar date and time by fields; dayOfWeek 0 is Sunday.
struct SystemTime
{
    uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
    uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// A zone as biases in minutes (UTC = local + bias) and two yearly
// transitions. A transition with month 0 means the zone keeps standard time;
// year 0 makes it recur: day 1 to 5 is the Nth (5 = last) dayOfWeek of the
// month at hour:minute local time.
struct TimeZoneInfo
{
    int32_t bias = 0;
    int32_t standardBias = 0;
    int32_t daylightBias = 0;
    SystemTime standardDate;
    SystemTime daylightDate;
};

// Property sets of named properties.
using PropertySet = std::array<uint8_t, 16>;

// Property types (low 16 bits of a tag).
enum PropType : uint16_t {
    PT_LONG = 0x0003,
    PT_ERROR = 0x000A,
    PT_BOOLEAN = 0x000B,
    PT_STRING8 = 0x001E,
    PT_UNICODE = 0x001F,
    PT_SYSTIME = 0x0040,
    PT_BINARY = 0x0102,
};

inline uint32_t propTag(uint16_t id, uint16_t type) { return (static_cast<uint32_t>(id) << 16) | type; }
inline uint16_t propId(uint32_t tag) { return static_cast<uint16_t>(tag >> 16); }
inline uint16_t propType(uint32_t tag) { return static_cast<uint16_t>(tag & 0xffff); }

// Properties by tag the add-in reads.
const uint32_t PR_SUBJECT_W = propTag(0x0037, PT_UNICODE);
const uint32_t PR_ENTRYID = propTag(0x0FFF, PT_BINARY);
const uint32_t PR_CREATION_TIME = propTag(0x3007, PT_SYSTIME);
const uint32_t PR_LAST_MODIFICATION_TIME = propTag(0x3008, PT_SYSTIME);
const uint32_t PR_SUBJECT_A = propTag(0x0037, PT_STRING8);
const uint32_t PR_INSTANCE_KEY = propTag(0x0FF6, PT_BINARY);
const uint32_t PR_LONGTERM_ENTRYID_FROM_TABLE = propTag(0x6670, PT_BINARY);
const uint32_t PR_GIVEN_NAME_W = propTag(0x3A06, PT_UNICODE);
const uint32_t PR_GIVEN_NAME_A = propTag(0x3A06, PT_STRING8);
const uint32_t PR_SURNAME_W = propTag(0x3A11, PT_UNICODE);
const uint32_t PR_SURNAME_A = propTag(0x3A11, PT_STRING8);
const uint32_t PR_MIDDLE_NAME_W = propTag(0x3A44, PT_UNICODE);
// "IPM.Contact", "IPM.Appointment", "IPM.Note": an item's kind wherever it lies.
const uint32_t PR_MESSAGE_CLASS_W = propTag(0x001A, PT_UNICODE);

// One property: its tag and the member its type selects (text holds 8-bit
// and UTF-8 texts, bytes binary ones).
struct PropValue
{
    uint32_t tag = 0;
    int64_t number = 0;  // long, boolean, system time
    std::string text;
    std::vector<uint8_t> bytes;
};

}
