#include "data/appointmentxml.h"

#include "host/utilities.h"
#include "platform/datemath.h"

namespace wexmar {

namespace {
// A monthly pattern gives up after this many of its months without its day.
const int kMonthTries = 48;
// A yearly pattern gives up after this many years without its day.
const int kYearTries = 8;
// The mail client's dates end with the year 9999.
const int64_t kLastOleYear = 9999;

int floorMod(int a, int b)
{
    const int r = a % b;
    return r < 0 ? r + b : r;
}

int yearOf(double date)
{
    int y, m, d, h, mi, s;
    DateMath::split(date, y, m, d, h, mi, s);
    return y;
}

int monthOf(double date)
{
    int y, m, d, h, mi, s;
    DateMath::split(date, y, m, d, h, mi, s);
    return m;
}

int dayOf(double date)
{
    int y, m, d, h, mi, s;
    DateMath::split(date, y, m, d, h, mi, s);
    return d;
}

std::string text(double date)
{
    return Utilities::FormatVariantDate(date);
}
}

double AppointmentXML::NextOccurrence(double date)
{
    switch (_recurrence.type) {
    case 0: LOG4CXX_DEBUG(_logger, "Daily occurrence."); return NextDaily(date);
    case 1: LOG4CXX_DEBUG(_logger, "Weekly occurrence."); return NextWeekly(date);
    case 2: LOG4CXX_DEBUG(_logger, "Monthly occurrence."); return NextMonthly(date);
    case 3:
        LOG4CXX_DEBUG(_logger, "Month Nth occurrence (instance " << _recurrence.instance << ").");
        return NextMonthly(date);
    case 5: LOG4CXX_DEBUG(_logger, "Yearly occurrence."); return NextYearly(date);
    case 6:
        LOG4CXX_DEBUG(_logger, "Year Nth occurrence (instance " << _recurrence.instance << ").");
        return NextYearly(date);
    default: LOG4CXX_DEBUG(_logger, "Unknown occurrence."); return 0;
    }
}

double AppointmentXML::NextDaily(double date)
{
    if (_recurrence.interval <= 0) {
        LOG4CXX_ERROR(_logger, "No recurrence interval given.");
        return 0;
    }
    // Against the first day's midnight: a pattern start with a time of day
    // would give that midnight again and again.
    const double start = DateMath::midnight(_recurrence.patternStart);
    if (date < start)
        return start;
    const int64_t days = static_cast<int64_t>(date - start);
    LOG4CXX_DEBUG(_logger, days << " days from pattern start.");
    return date + (_recurrence.interval - days % _recurrence.interval);
}

double AppointmentXML::NextWeekly(double date)
{
    const double weekOfDate = date - (DateMath::weekday(date) - 1);
    const double weekOfStart = _recurrence.patternStart - (DateMath::weekday(_recurrence.patternStart) - 1);
    const int weeks = static_cast<int>(static_cast<int64_t>(weekOfDate - weekOfStart) / 7);
    LOG4CXX_DEBUG(_logger, "weeks from starting week: " << weeks);
    const int n = _recurrence.interval > 0 ? _recurrence.interval : 1;
    // Counted forward also from a week before the pattern's first.
    const int rem = floorMod(weeks, n);
    const int top = Utilities::HighestBitOfMask(_recurrence.dayOfWeekMask);
    const int current = 1 << (DateMath::weekday(date) - 1);
    LOG4CXX_DEBUG(_logger, "day of week mask: " << _recurrence.dayOfWeekMask << ", MSB of day of week mask: " << top
                                                << ", current day of week: " << current);
    double candidate = date;
    if (rem != 0 || current >= top) {
        LOG4CXX_DEBUG(_logger, "adding " << n << " weeks minus a day onto first day of week");
        // In days as a double: an interval read from a blob may be any 32-bit number.
        candidate = weekOfDate + ((n - rem) * 7.0 - 1);
    }
    for (int i = 0; i < 7; ++i) {
        candidate += 1;
        if (_recurrence.dayOfWeekMask & (1 << (DateMath::weekday(candidate) - 1)))
            return candidate;
    }
    return 0;
}

double AppointmentXML::NextMonthly(double date)
{
    if (_recurrence.dayOfMonth == 0 && _recurrence.dayOfWeekMask == 0) {
        LOG4CXX_ERROR(_logger, "Not enough info for monthly appointments.");
        return 0;
    }
    double month = FirstOfMonth(date);
    const int rem = MonthsFromPatternStart(date);
    LOG4CXX_INFO(_logger, "months remainder: " << rem);
    if (rem == 0) {
        const double here = DateInMonth(yearOf(month), monthOf(month));
        if (here != 0 && dayOf(date) < dayOf(here))
            return here;
    }
    for (int i = 0; i < kMonthTries; ++i) {
        month = NextPatternMonth(month);
        if (month == 0)
            return 0;
        const double there = DateInMonth(yearOf(month), monthOf(month));
        if (there != 0)
            return there;
        // The month lacks the day: the pattern goes on with its next month.
        LOG4CXX_INFO(_logger, "no occurrence in the month of " << text(month));
    }
    return 0;
}

double AppointmentXML::NextYearly(double date)
{
    LOG4CXX_DEBUG(_logger, "yearly appt. interval is " << _recurrence.interval << ", month of year: "
                                                       << _recurrence.monthOfYear);
    if (_recurrence.interval != 12 || _recurrence.monthOfYear < 1 || _recurrence.monthOfYear > 12 ||
        (_recurrence.dayOfMonth == 0 && _recurrence.dayOfWeekMask == 0))
        return 0;
    // A year whose month lacks the day (29 February) is passed over.
    for (int year = yearOf(date), i = 0; i < kYearTries; ++year, ++i) {
        const double occurrence = DateInMonth(year, _recurrence.monthOfYear);
        if (occurrence != 0 && date < occurrence) {
            LOG4CXX_DEBUG(_logger, "next yearly occurrence: " << text(occurrence));
            return occurrence;
        }
    }
    return 0;
}

double AppointmentXML::DateInMonth(int year, int month) const
{
    const int day = DayInMonth(DateMath::oleDate(year, month, 1));
    if (day < 1 || day > DateMath::daysInMonth(year, month))
        return 0;
    return DateMath::oleDate(year, month, day);
}

int AppointmentXML::DayInMonth(double firstOfMonth) const
{
    if (_recurrence.type == 2 || _recurrence.type == 5)
        return _recurrence.dayOfMonth;
    const int year = yearOf(firstOfMonth);
    const int month = monthOf(firstOfMonth);
    const int last = DateMath::daysInMonth(year, month);
    const bool backwards = _recurrence.instance == 5;
    int count = 0;
    for (int i = 0; i < last; ++i) {
        const int day = backwards ? last - i : 1 + i;
        if (_recurrence.dayOfWeekMask & (1 << (DateMath::weekday(DateMath::oleDate(year, month, day)) - 1))) {
            ++count;
            if (backwards || count == _recurrence.instance)
                return day;
        }
    }
    return 0;
}

int AppointmentXML::Months() const
{
    return _recurrence.interval > 0 ? _recurrence.interval : 1;
}

int AppointmentXML::MonthsFromPatternStart(double date) const
{
    // In 64 bits: the years between a date and the pattern's start may be many.
    const int64_t months = monthOf(date) + 12 * (static_cast<int64_t>(yearOf(date)) - yearOf(_recurrence.patternStart)) -
                           monthOf(_recurrence.patternStart);
    // Counted forward also from a month before the pattern's first.
    const int64_t r = months % Months();
    return static_cast<int>(r < 0 ? r + Months() : r);
}

double AppointmentXML::NextPatternMonth(double date) const
{
    // At once, not a year at a time: the interval is the blob's and may be
    // any 32-bit number of months.
    const int64_t month = static_cast<int64_t>(Months()) + monthOf(date) - MonthsFromPatternStart(date) - 1;
    const int64_t year = yearOf(date) + month / 12;
    // Past the last year a date of the mail client can name: no more months.
    if (year > kLastOleYear)
        return 0;
    return DateMath::oleDate(static_cast<int>(year), static_cast<int>(month % 12) + 1, 1);
}

double AppointmentXML::FirstOfMonth(double date)
{
    return DateMath::oleDate(yearOf(date), monthOf(date), 1);
}

}
