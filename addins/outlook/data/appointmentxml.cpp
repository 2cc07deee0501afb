#include "data/appointmentxml.h"

#include "host/utilities.h"
#include "log/tlogtext.h"
#include "platform/datemath.h"
#include "platform/timezonerules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wexmar {

namespace {
const int64_t kDay = 86400;

int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::string text(double date)
{
    return Utilities::FormatVariantDate(date);
}
}

AppointmentXML::AppointmentXML(TCalendarEventList& events, FileTime start, FileTime end, const std::string& idBase,
                               const std::string& sourceId, const std::string& subject, int32_t busyStatus,
                               const RecurrenceInfo& recurrence,
                               const std::vector<AppointmentException>* exceptions, HostClock& clock)
    : _events(events),
      _idBase(idBase.empty() ? sourceId : idBase),
      _sourceId(sourceId),
      _subject(subject),
      _busyStatus(busyStatus),
      _recurrence(recurrence),
      _exceptions(exceptions),
      _clock(clock),
      _logger(getLogger("addin.apptxml"))
{
    AdjustToLocalTime(start, end);
    Build();
}

double AppointmentXML::WeekStart(double date)
{
    const double day = DateMath::midnight(date);
    return day - (DateMath::weekday(day) - 1);
}

void AppointmentXML::AdjustToLocalTime(FileTime start, FileTime end)
{
    LOG4CXX_DEBUG(_logger, "Adjusting dates to local time.");
    const auto local = [this](FileTime time) {
        return time ? DateMath::oleFromSeconds(_clock.utcToLocal(DateMath::secondsFromFileTime(time))) : 0.0;
    };
    _localStart = local(start);
    _localEnd = local(end);
    _utcStart = DateMath::secondsFromFileTime(start);
    _utcEnd = DateMath::secondsFromFileTime(end);
}

void AppointmentXML::Build()
{
    // The subject is the user's own text: only at DEBUG.
    LOG4CXX_INFO(_logger, "Building events for " << TLogText::loggable(_sourceId));
    LOG4CXX_DEBUG(_logger, "Building events for " << TLogText::loggable(_subject));
    BuildEvents();
}

void AppointmentXML::BuildEvents()
{
    if (_recurrence.recurring) {
        BuildRecurring();
    } else if (_localStart != 0 && _localEnd != 0) {
        SplitMultiday(_utcStart, _utcEnd, _subject);
    } else {
        LOG4CXX_ERROR(_logger, "No start/end date and no appointment item provided.");
    }
}

void AppointmentXML::BuildRecurring()
{
    std::set<double> deleted;
    std::map<double, std::shared_ptr<AppointmentItem>> changed;
    if (_exceptions) {
        LOG4CXX_DEBUG(_logger, "Found " << _exceptions->size() << " exceptions.");
        for (const AppointmentException& e : *_exceptions) {
            const double day = DateMath::midnight(e.originalDate);
            if (e.deleted) {
                LOG4CXX_DEBUG(_logger, "got deleted appt on date " << text(day));
                deleted.insert(day);
            } else if (e.item) {
                LOG4CXX_DEBUG(_logger, "got changed appt on date " << text(day));
                changed[day] = e.item;
            }
        }
    } else {
        LOG4CXX_DEBUG(_logger, "No exceptions found.");
    }

    // The window starts on Sunday at 00:00 of the current week.
    const double now = DateMath::oleFromSeconds(_clock.utcToLocal(_clock.nowUtc()));
    const double weekStart = WeekStart(now);
    const double from = _recurrence.patternStart >= weekStart ? _recurrence.patternStart : weekStart;
    double cursor = DateMath::midnight(from) - 1;
    LOG4CXX_DEBUG(_logger, "Building events for " << _recurrence.occurrences << " occurrences starting at "
                                                  << text(cursor) << ".");
    std::set<double> reached;
    // Each step is a later day, and no more days than those of 1970 to 2038
    // can give an event, whatever count the blob claims.
    const int most = kMostEvents;
    const int steps = std::min(_recurrence.occurrences, most);
    for (int j = 0; j <= steps; ++j) {
        const double previous = cursor;
        cursor = NextOccurrence(cursor);
        LOG4CXX_DEBUG(_logger, "Next occurrence is at " << text(cursor));
        if (cursor == 0 || cursor <= previous) {
            LOG4CXX_DEBUG(_logger, "No more occurrences.");
            break;
        }
        if (!_recurrence.noEndDate && cursor > _recurrence.patternEnd) {
            LOG4CXX_DEBUG(_logger, "End of pattern.");
            break;
        }
        if (!InRange(weekStart, cursor)) {
            LOG4CXX_DEBUG(_logger, "Not in range.");
            break;
        }
        reached.insert(cursor);
        if (deleted.count(cursor)) {
            LOG4CXX_DEBUG(_logger, "Deleted occurrence.");
            continue;
        }
        const auto moved = changed.find(cursor);
        if (moved != changed.end()) {
            LOG4CXX_DEBUG(_logger, "Changed occurrence.");
            SplitLocal(moved->second->start(), moved->second->end(), Utilities::UTF16ToUTF8(moved->second->subject()));
            continue;
        }
        int64_t start, end;
        OccurrenceTimes(cursor, start, end);
        LOG4CXX_DEBUG(_logger, "Occurrence starts at " << text(DateMath::oleFromSeconds(_clock.utcToLocal(start))));
        SplitMultiday(start, end, _subject);
    }
    // A changed occurrence moved into the window from a date outside it.
    for (const auto& moved : changed) {
        if (reached.count(moved.first) || deleted.count(moved.first) || !InRange(weekStart, moved.second->start()))
            continue;
        LOG4CXX_DEBUG(_logger, "Changed occurrence moved into the window.");
        SplitLocal(moved.second->start(), moved.second->end(), Utilities::UTF16ToUTF8(moved.second->subject()));
    }
}

void AppointmentXML::OccurrenceTimes(double day, int64_t& start, int64_t& end)
{
    const double localStart = day + _recurrence.startTime;
    // Each end converted on its own would shrink, stretch or even turn round
    // an occurrence that meets a daylight-saving change: the end follows the
    // start by the pattern's duration instead.
    const int64_t duration = std::llround((_recurrence.endTime - _recurrence.startTime) * kDay);
    if (!_recurrence.hasTimeZone) {
        start = ToTimeT(localStart);
        end = start + duration;
        return;
    }
    // The pattern's times are the organiser's: through UTC into the machine's zone.
    start = TimeZoneRules(_recurrence.timeZone).localToUtc(DateMath::secondsFromOle(localStart));
    end = start + duration;
    LOG4CXX_DEBUG(_logger, "UTC start " << text(DateMath::oleFromSeconds(start)));
}

bool AppointmentXML::InRange(double weekStart, double occurrence) const
{
    // Both yearly types look a whole year ahead.
    const int k = _recurrence.type == 5 || _recurrence.type == 6 ? 2 : 1;
    return weekStart - 1 <= occurrence && occurrence <= weekStart + k * kWindowDays;
}

void AppointmentXML::SplitLocal(double startDate, double endDate, const std::string& summary)
{
    const int64_t start = ToTimeT(startDate);
    int64_t end = ToTimeT(endDate);
    // An end in a daylight-saving change may land before the start.
    if (end < start)
        end = start + (DateMath::secondsFromOle(endDate) - DateMath::secondsFromOle(startDate));
    SplitMultiday(start, end, summary);
}

void AppointmentXML::SplitMultiday(int64_t startUtc, int64_t endUtc, const std::string& summary)
{
    // The days are the machine's local days; the first start and the last
    // end are kept as they are, not read back from a local reading, which a
    // daylight-saving change may make ambiguous.
    const int64_t start = _clock.utcToLocal(startUtc);
    const int64_t end = std::max(start, _clock.utcToLocal(endUtc));
    LOG4CXX_DEBUG(_logger, "Split multiday: Appointment starts at " << text(DateMath::oleFromSeconds(start))
                                                                   << " and ends at "
                                                                   << text(DateMath::oleFromSeconds(end)));
    int64_t n = (end - start) / kDay + 1;
    const int64_t startDay = floorDiv(start, kDay);
    const int64_t endDay = floorDiv(end, kDay);
    if (end - endDay * kDay < start - startDay * kDay)
        ++n;
    // Only the days of 1970 to 2038, and one either side for the machine's
    // zone, can give a piece that is kept: an appointment over centuries is
    // not walked day by day.
    const int64_t firstDay = std::max<int64_t>(startDay, -1);
    const int64_t lastDay = std::min<int64_t>(startDay + n - 1, std::numeric_limits<int32_t>::max() / kDay + 1);
    for (int64_t day = firstDay; day <= lastDay; ++day) {
        // No appointment has more pieces than those days: a series whose
        // occurrences each last decades would otherwise give millions.
        if (_count >= kMostEvents) {
            LOG4CXX_WARN(_logger, "Skipping the pieces past " << kMostEvents << " of "
                                                               << TLogText::loggable(_sourceId));
            LOG4CXX_DEBUG(_logger, "its subject: " << TLogText::loggable(summary));
            return;
        }
        const int64_t pieceStart = day == startDay ? startUtc : _clock.localToUtc(day * kDay);
        const int64_t pieceEnd =
            day != endDay ? _clock.localToUtc(day * kDay + kDay - 60) : std::max(endUtc, pieceStart);
        AddEvent(pieceStart, pieceEnd, summary);
    }
}

void AppointmentXML::AddEvent(int64_t dtStart, int64_t dtEnd, const std::string& summary)
{
    const auto local = [this](int64_t utc) { return text(DateMath::oleFromSeconds(_clock.utcToLocal(utc))); };
    LOG4CXX_DEBUG(_logger, "Appointment starts at " << local(dtStart) << " and ends at " << local(dtEnd));
    // An event's times travel as 32-bit seconds since 1970.
    const auto fits = [](int64_t t) { return t >= 0 && t <= std::numeric_limits<int32_t>::max(); };
    if (!fits(dtStart) || !fits(dtEnd)) {
        LOG4CXX_WARN(_logger, "Skipping a piece outside the years 1970 to 2038: " << local(dtStart) << " to "
                                                                                 << local(dtEnd));
        return;
    }
    _events.resize(1);
    TCalendarEvent& event = _events.at(_events.size() - 1);
    event.eventID.set(_count == 0 ? _idBase : _idBase + std::to_string(_count));
    event.srcID.set(_sourceId);
    event.dtStart.set(static_cast<int32_t>(dtStart));
    event.dtEnd.set(static_cast<int32_t>(dtEnd));
    event.summary.value().set(Utilities::RemoveNewlines(summary));
    event.busyStatus = _busyStatus == 0 ? ::BUSY_FREE : _busyStatus == 1 ? ::BUSY_TENTATIVE : ::BUSY_BUSY;
    ++_count;
}

int64_t AppointmentXML::ToTimeT(double date)
{
    return _clock.localToUtc(DateMath::secondsFromOle(date));
}

}
