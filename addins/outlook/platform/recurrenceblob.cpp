/*
 * Serialises a recurrence pattern into bytes, appending field after field through put16 and put32,
 * low byte first. The output carries no offsets or field names, so a reader finds a field by its
 * position alone, and the order and width of the writes must not change. The recurrence type
 * decides which of the type-specific fields are present.
 */
#include "platform/recurrenceblob.h"

#include "platform/datemath.h"

#include <cmath>

namespace wexmar {

namespace {
// Minutes from 1 January 1601 to 30 December 1899.
const int64_t kOleEpochMinutes = (DateMath::daysFromCivil(1899, 12, 30) - DateMath::daysFromCivil(1601, 1, 1)) * 1440;
// The last day of a pattern without end.
const uint32_t kNoEndDate = 0x5AE980DF;

void put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

uint32_t minutesOf(double date)
{
    // Automation dates count days from 30 December 1899, so the days back to 1601 are added: the
    // date 2.0 gives kOleEpochMinutes + 2880.
    return static_cast<uint32_t>(kOleEpochMinutes + std::llround(DateMath::midnight(date) * 1440));
}
}

std::vector<uint8_t> RecurrenceBlob::write(const RecurrencePattern& p, uint32_t noEndType)
{
    const int type = p.recurrenceType;
    // These two types are described by a weekday mask and an instance number, where types 2, 4 and
    // 5 write a day of the month.
    const bool nth = type == 3 || type == 6;
    const bool yearly = type == 5 || type == 6;
    static const uint16_t frequency[] = {0x200A, 0x200B, 0x200C, 0x200C, 0x200C, 0x200D, 0x200D};
    std::vector<uint8_t> out;
    put16(out, 0x3004);  // reader version
    put16(out, 0x3004);  // writer version
    put16(out, type >= 0 && type <= 6 ? frequency[type] : 0x200A);
    put16(out, type == 0 ? 0 : type == 1 ? 1 : nth ? 3 : 2);  // pattern type
    put16(out, 0);  // calendar type
    uint32_t firstDateTime = 0;
    // Adds up the months before the pattern's month in a non-leap year: March gives (31 + 28) *
    // 1440 = 84960 minutes.
    if (yearly)
        for (int m = 1; m < p.monthOfYear && m <= 12; ++m)
            firstDateTime += DateMath::daysInMonth(2001, m) * 1440;
    put32(out, firstDateTime);
    // A daily period is stored in minutes, so every 3 days becomes 4320; the other types store the
    // interval as it is.
    put32(out, type == 0 ? static_cast<uint32_t>(p.interval) * 1440 : static_cast<uint32_t>(p.interval));
    put32(out, 0);  // sliding flag
    if (type == 1 || nth)
        put32(out, static_cast<uint32_t>(p.dayOfWeekMask));
    else if (type != 0)
        put32(out, static_cast<uint32_t>(p.dayOfMonth));
    if (nth)
        put32(out, static_cast<uint32_t>(p.instance));
    put32(out, p.noEndDate ? noEndType : 0x2021);
    put32(out, static_cast<uint32_t>(p.occurrences));
    put32(out, 0);  // first day of the week: Sunday
    put32(out, static_cast<uint32_t>(p.exceptions.size()));
    for (const AppointmentException& e : p.exceptions)
        put32(out, minutesOf(e.originalDate));
    // The first list holds the dates of all exceptions, the second only those not deleted, with
    // its count in front: two deleted and one changed give counts of 3 and 1.
    uint32_t changed = 0;
    for (const AppointmentException& e : p.exceptions)
        changed += e.deleted ? 0 : 1;
    put32(out, changed);
    for (const AppointmentException& e : p.exceptions)
        if (!e.deleted)
            put32(out, minutesOf(e.originalDate));
    put32(out, minutesOf(p.patternStartDate));
    put32(out, p.noEndDate ? kNoEndDate : minutesOf(p.patternEndDate));
    put32(out, 0x3006);  // reader version 2
    put32(out, 0x3008);  // writer version 2
    // A time of day is a fraction that a double may hold slightly too low, so it is rounded;
    // truncating could lose a minute.
    const uint32_t startMinutes = static_cast<uint32_t>(std::llround(p.startTime * 1440));
    put32(out, startMinutes);
    // The end is not wrapped at midnight: a start at 23:00 lasting 120 minutes gives 1380 and
    // 1500.
    put32(out, startMinutes + static_cast<uint32_t>(p.duration));
    put16(out, 0);  // exception details
    put32(out, 0);  // reserved blocks
    put32(out, 0);
    return out;
}

}
