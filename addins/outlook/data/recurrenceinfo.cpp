/*
 * Fills the pattern from an appointment of the object model. FromItem clears old values, stops
 * there for an item that does not recur, and otherwise copies the pattern and asks for the
 * organiser's zone last.
 */
#include "data/recurrenceinfo.h"

#include "host/utilities.h"

namespace wexmar {

void RecurrenceInfo::Clear()
{
    // Only the zone block survives: hasTimeZone falls back to false and the logger to its default,
    // which is why FromItem sets the logger after clearing.
    const TimeZoneInfo zone = timeZone;
    *this = RecurrenceInfo();
    timeZone = zone;
}

void RecurrenceInfo::FromItem(AppointmentItem& item, const TLoggerPtr& owner)
{
    Clear();
    if (owner)
        logger = owner;
    if (!item.isRecurring())
        return;
    recurring = true;
    const RecurrencePattern pattern = item.recurrencePattern();
    patternStart = pattern.patternStartDate;
    type = pattern.recurrenceType;
    dayOfWeekMask = pattern.dayOfWeekMask;
    dayOfMonth = pattern.dayOfMonth;
    monthOfYear = pattern.monthOfYear;
    interval = pattern.interval;
    instance = pattern.instance;
    startTime = pattern.startTime;
    LOG4CXX_DEBUG(logger, "duration: " << pattern.duration);
    // May pass 1 when the occurrence runs over midnight: 23:00 plus 120 minutes gives about 1.04.
    endTime = startTime + pattern.duration / 1440.0;
    LOG4CXX_DEBUG(logger, "occur start: " << startTime);
    LOG4CXX_DEBUG(logger, "occur end: " << endTime);
    noEndDate = pattern.noEndDate;
    if (noEndDate) {
        occurrences = kNoEndOccurrences;
        patternEnd = patternStart + kNoEndOccurrences;
    } else {
        patternEnd = pattern.patternEndDate;
        occurrences = pattern.occurrences;
    }
    ReadOrganizerTimeZone(item);
}

void RecurrenceInfo::ReadOrganizerTimeZone(AppointmentItem& item)
{
    // Parsed into a copy, so a failure leaves timeZone as it was.
    TimeZoneInfo zone = timeZone;
    if (Utilities::GetAppointmentTimeZone(item.properties(), zone) != S_OK_RESULT)
        return;
    LOG4CXX_DEBUG(logger, "Got organizer's time zone.");
    timeZone = zone;
    hasTimeZone = true;
}

}
