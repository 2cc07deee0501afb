#pragma once
#include "data/recurrenceinfo.h"

#include "link/records/tcalendarevent.h"
#include "platform/appointmentitem.h"
#include "platform/hostclock.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wexmar {

using TCalendarEventList = TSerialXML::List<TCalendarEvent>;

// Turns one appointment into "Event" records, one per calendar day it
// touches; a recurring one is expanded within a window of 183 days (366 for
// the yearly types) from the start of the current week, Sunday 00:00, with
// deleted occurrences left out and changed ones taken from their own items.
// Converts in its constructor; the clock, the events and the recurrence are
// borrowed and must outlive it.
class AppointmentXML
{
public:
    // The window's length in days for one step of k.
    static const int kWindowDays = 183;
    // The days from 1970 to 2038, the most pieces one appointment gives.
    static const int kMostEvents = 24856;

    AppointmentXML(TCalendarEventList& events, FileTime start, FileTime end, const std::string& idBase,
                   const std::string& sourceId, const std::string& subject, int32_t busyStatus,
                   const RecurrenceInfo& recurrence, const std::vector<AppointmentException>* exceptions,
                   HostClock& clock);
    AppointmentXML(const AppointmentXML&) = delete;
    AppointmentXML& operator=(const AppointmentXML&) = delete;

    // Sunday 00:00 of the week of a local date.
    static double WeekStart(double date);

    // The next occurrence strictly after a date, at midnight; 0 when none.
    double NextOccurrence(double date);
    // The day of the month of firstOfMonth the pattern falls on; 0 when none.
    int DayInMonth(double firstOfMonth) const;
    int MonthsFromPatternStart(double date) const;
    double NextPatternMonth(double date) const;
    static double FirstOfMonth(double date);

private:
    void AdjustToLocalTime(FileTime start, FileTime end);
    void Build();
    void BuildEvents();
    void BuildRecurring();
    // Start and end of an occurrence as seconds since 1970 (UTC): the end is
    // the start and the pattern's duration, also over a daylight-saving change.
    void OccurrenceTimes(double day, int64_t& start, int64_t& end);
    bool InRange(double weekStart, double occurrence) const;
    // An appointment between two times (UTC) as one piece per local day.
    void SplitMultiday(int64_t start, int64_t end, const std::string& summary);
    // A changed occurrence between two local times.
    void SplitLocal(double start, double end, const std::string& summary);
    void AddEvent(int64_t start, int64_t end, const std::string& summary);
    int64_t ToTimeT(double date);

    double NextDaily(double date);
    double NextWeekly(double date);
    double NextMonthly(double date);
    double NextYearly(double date);
    // The date of the pattern's day in a month; 0 when the month lacks it.
    double DateInMonth(int year, int month) const;
    // The interval as a divisor: at least 1.
    int Months() const;

    TCalendarEventList& _events;
    std::string _idBase;
    std::string _sourceId;
    std::string _subject;
    int32_t _busyStatus;
    const RecurrenceInfo& _recurrence;
    const std::vector<AppointmentException>* _exceptions;
    HostClock& _clock;
    double _localStart = 0;
    double _localEnd = 0;
    int64_t _utcStart = 0;
    int64_t _utcEnd = 0;
    int _count = 0;
    TLoggerPtr _logger;
};

}
