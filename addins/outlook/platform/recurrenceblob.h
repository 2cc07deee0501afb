#pragma once
#include "platform/appointmentitem.h"

#include <cstdint>
#include <vector>

namespace wexmar {

// The recurrence property's binary form of a pattern, little-endian: the
// pattern's frequency, period and type-specific days, its end, the original
// dates of its exceptions, its first and last day and the occurrences' start
// and end as minutes after midnight.
class RecurrenceBlob
{
public:
    // noEndType: the end type written when the pattern has no end.
    static std::vector<uint8_t> write(const RecurrencePattern& pattern, uint32_t noEndType = 0x2023);
};

}
