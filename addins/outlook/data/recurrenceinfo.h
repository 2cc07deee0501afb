#pragma once
#include "platform/appointmentitem.h"
#include "platform/mailtypes.h"

#include "log/tloggerptr.h"

namespace wexmar {

// The recurrence pattern of one appointment, whatever it was read from.
// Dates are automation dates in local time.
struct RecurrenceInfo
{
    bool recurring = false;
    // 0 daily, 1 weekly, 2 monthly, 3 month-Nth, 5 yearly, 6 year-Nth
    int32_t type = 0;
    int32_t interval = 0;
    int32_t instance = 0;  // Nth types: 1 to 4, 5 the last
    int32_t dayOfWeekMask = 0;  // bit 0 Sunday ... bit 6 Saturday
    int32_t dayOfMonth = 0;
    int32_t monthOfYear = 0;
    double patternStart = 0;
    double patternEnd = 0;
    int32_t occurrences = 0;
    bool noEndDate = false;
    bool hasTimeZone = false;  // timeZone holds the organiser's zone
    TimeZoneInfo timeZone;
    double startTime = 0;  // days after the occurrence's midnight
    double endTime = 0;
    TLoggerPtr logger = getLogger("addin.itm");

    // Occurrences and length of a pattern without end.
    static const int32_t kNoEndOccurrences = 183;

    // Every field but the zone block.
    void Clear();
    void FromItem(AppointmentItem& item, const TLoggerPtr& logger);
    void ReadOrganizerTimeZone(AppointmentItem& item);
};

}
