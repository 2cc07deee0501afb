#pragma once
#include "data/recurrenceinfo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wexmar {

// The fields of an appointment's recurrence blob that the add-in reads. Only
// its first 79 bytes are kept, and bytes beyond the blob read as 0. The
// length of the pattern-specific field, and so the place of every field after
// it, follows from the blob's pattern type.
class RecurrenceBlobReader
{
public:
    static constexpr size_t kKept = 79;
    // End types of a pattern without end.
    static constexpr uint32_t kNeverEnd = 0x2023;
    static constexpr uint32_t kNeverEndOther = 0xFFFFFFFF;

    explicit RecurrenceBlobReader(const std::vector<uint8_t>& blob);

    const std::vector<uint8_t>& State() const { return _state; }
    // 0 daily, 1 weekly (also the every-weekday form), 2 monthly, 3 month-Nth,
    // 5 yearly, 6 year-Nth.
    int32_t Type() const { return _type; }
    size_t SpecificLength() const { return _x; }
    bool HasExceptions() const;
    bool NoEndDate() const;
    // The pattern of a blob without exceptions; the zone fields are left.
    void Read(RecurrenceInfo& info, const TLoggerPtr& logger) const;

    // The month (1 to 12) of a common year whose first minute is minutes; 0
    // when none.
    static int MonthFromMinutes(uint32_t minutes);

private:
    uint32_t At(size_t offset) const;
    // A date of minutes since 1601 as they stand, without zone.
    static double DateOfMinutes(uint32_t minutes);

    std::vector<uint8_t> _state;
    int32_t _type = 0;
    size_t _x = 4;
};

}
