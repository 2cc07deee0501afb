/*
 * Turns the bytes of a recurrence blob into a RecurrenceInfo. The constructor copies the head of
 * the blob and settles the pattern's type and the shift _x; Read and the small queries then fetch
 * their fields through At, adding _x to the offsets behind the pattern-specific field. Nothing
 * changes after construction, so the queries may come in any order.
 */
#include "data/recurrenceblobreader.h"

#include "host/utilities.h"
#include "platform/datemath.h"

#include <algorithm>

namespace wexmar {

namespace {
// The blob's pattern types.
enum PatternType { Day = 0, Week = 1, Month = 2, MonthNth = 3, MonthEnd = 4, HjMonthNth = 0xB };
}

RecurrenceBlobReader::RecurrenceBlobReader(const std::vector<uint8_t>& blob)
    : _state(blob.begin(), blob.begin() + std::min(blob.size(), kKept))
{
    // The field is two bytes wide while At reads four, hence the mask.
    const int patternType = static_cast<int>(At(6) & 0xffff);
    const bool nth = patternType == MonthNth || patternType == HjMonthNth;
    // The specific field starts at offset 22 and takes 0, 4 or 8 bytes. The end type behind it is
    // therefore at 22 for a daily pattern, 26 for a weekly one and 30 for an Nth one.
    _x = patternType == Day ? 0 : nth ? 8 : 4;
    switch (At(4) & 0xff) {
    case 0x0B: _type = 1; break;
    case 0x0C: _type = nth ? 3 : 2; break;
    case 0x0D: _type = nth ? 6 : 5; break;
    case 0x0A:
        // Daily by weeks: every weekday.
        _type = patternType == Week ? 1 : 0;
        break;
    default: _type = 0;
    }
}

uint32_t RecurrenceBlobReader::At(size_t offset) const
{
    // Puts the bytes together lowest first, so 0B 20 00 00 gives 0x200B. Missing bytes leave their
    // bits 0, which makes a truncated blob readable without a length check in the callers.
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        if (offset + i < _state.size())
            value |= static_cast<uint32_t>(_state[offset + i]) << (8 * i);
    return value;
}

bool RecurrenceBlobReader::HasExceptions() const
{
    return At(34 + _x) != 0;
}

bool RecurrenceBlobReader::NoEndDate() const
{
    const uint32_t endType = At(22 + _x);
    return endType == kNeverEnd || endType == kNeverEndOther;
}

double RecurrenceBlobReader::DateOfMinutes(uint32_t minutes)
{
    // A minute is 600000000 ticks of 100 nanoseconds. The cast comes first because the product
    // does not fit into 32 bits.
    const FileTime time = static_cast<FileTime>(minutes) * 600000000ull;
    return DateMath::oleFromSeconds(DateMath::secondsFromFileTime(time));
}

int RecurrenceBlobReader::MonthFromMinutes(uint32_t minutes)
{
    // Adds up month lengths until the sum matches: 0 is January, 44640 (31 days) February and
    // 84960 (59 days) March. A value between two month starts gives 0.
    uint32_t first = 0;
    for (int month = 1; month <= 12; ++month) {
        if (first == minutes)
            return month;
        first += static_cast<uint32_t>(Utilities::DaysInMonth(month)) * 1440;
    }
    return 0;
}

void RecurrenceBlobReader::Read(RecurrenceInfo& info, const TLoggerPtr& logger) const
{
    info.type = _type;
    if (_type == 1 || _type == 3 || _type == 6)
        info.dayOfWeekMask = static_cast<int32_t>(At(22));
    if (_type == 2 || _type == 5)
        info.dayOfMonth = static_cast<int32_t>(At(22));
    // Nth patterns use all eight specific bytes: the weekday mask at 22 and the instance at 26.
    if (_type == 3 || _type == 6)
        info.instance = static_cast<int32_t>(At(26));
    if (_type == 5 || _type == 6) {
        const uint32_t m = At(10);
        LOG4CXX_DEBUG(logger, "Month of year in minutes: " << m);
        info.monthOfYear = MonthFromMinutes(m);
        LOG4CXX_DEBUG(logger, "Month of year: " << info.monthOfYear);
    }
    // Daily patterns store the interval in minutes, so 2880 means every 2 days; the others store
    // it in their own unit.
    info.interval = static_cast<int32_t>(_type == 0 ? At(14) / 1440 : At(14));
    const uint32_t startMinutes = At(42 + _x);
    LOG4CXX_DEBUG(logger, "recurrence start mins: " << startMinutes << " (offset " << _x << ")");
    const uint32_t endMinutes = At(46 + _x);
    LOG4CXX_DEBUG(logger, "recurrence end mins: " << endMinutes);
    info.patternStart = DateOfMinutes(startMinutes);
    const double endDate = DateOfMinutes(endMinutes);
    const uint32_t startOffset = At(58 + _x);
    const uint32_t endOffset = At(62 + _x);
    LOG4CXX_DEBUG(logger, "occurrence start mins: " << startOffset);
    LOG4CXX_DEBUG(logger, "occurrence end mins: " << endOffset);
    info.startTime = startOffset / 1440.0;
    info.endTime = endOffset / 1440.0;
    info.noEndDate = NoEndDate();
    if (!info.noEndDate) {
        info.occurrences = static_cast<int32_t>(At(26 + _x));
        LOG4CXX_DEBUG(logger, "number of occurrences: " << info.occurrences);
        info.patternEnd = endDate;
    } else {
        info.occurrences = RecurrenceInfo::kNoEndOccurrences;
        info.patternEnd = info.patternStart + (_type == 5 ? 366 : RecurrenceInfo::kNoEndOccurrences);
    }
    LOG4CXX_DEBUG(logger, "pattern start: " << Utilities::FormatVariantDate(info.patternStart)
                                            << " pattern end: " << Utilities::FormatVariantDate(info.patternEnd));
}

}
