/*
 * Formats and parses times by taking them through DateMath's seconds and calendar fields, and
 * reads the desktop program's path from the registry. The variant and file time formatters both
 * end in FormatDateTime, so their texts stop at the minute. The registry formatter and parser
 * share one format string and one locale, which lets each read what the other wrote; change them
 * together.
 */
#include "host/utilities.h"

#include "host/regkey.h"
#include "platform/datemath.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace wexmar {

namespace {
const char* const kRegistryTimeFormat = "%B %d, %Y %H:%M:%S";
}

void Utilities::SystemTimeToLocal(const SystemTime& utc, SystemTime& local, HostClock& clock)
{
    local = DateMath::systemTimeFromSeconds(clock.utcToLocal(DateMath::secondsFromSystemTime(utc)));
}

std::string Utilities::FormatDateTime(const SystemTime& t)
{
    return std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + " " +
           std::to_string(t.hour) + ":" + std::to_string(t.minute);
}

std::string Utilities::FormatVariantDate(double date)
{
    return FormatDateTime(DateMath::systemTimeFromSeconds(DateMath::secondsFromOle(date)));
}

std::string Utilities::FormatFileTime(FileTime time)
{
    return FormatDateTime(DateMath::systemTimeFromSeconds(DateMath::secondsFromFileTime(time)));
}

std::string Utilities::FormatRegistryTime(int64_t seconds)
{
    const std::tm fields = DateMath::tmFromSeconds(seconds);
    std::ostringstream out;
    // %B writes the month's name in the stream's language, so the locale must be set before the
    // output.
    out.imbue(std::locale::classic());
    out << std::put_time(&fields, kRegistryTimeFormat);
    return out.str();
}

bool Utilities::ParseRegistryTime(const std::string& text, int64_t& seconds)
{
    std::tm fields{};
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::get_time(&fields, kRegistryTimeFormat);
    // A text that does not fit leaves the caller's seconds untouched.
    if (in.fail())
        return false;
    SystemTime t;
    // std::tm counts years from 1900 and months from 0: March 2007 arrives as 107 and 2.
    t.year = static_cast<uint16_t>(fields.tm_year + 1900);
    t.month = static_cast<uint16_t>(fields.tm_mon + 1);
    t.day = static_cast<uint16_t>(fields.tm_mday);
    t.hour = static_cast<uint16_t>(fields.tm_hour);
    t.minute = static_cast<uint16_t>(fields.tm_min);
    t.second = static_cast<uint16_t>(fields.tm_sec);
    seconds = DateMath::secondsFromSystemTime(t);
    return true;
}

std::string Utilities::GetApplicationPath()
{
    RegKey key("Software\\Zorbel\\Location\\", TRegistryStore::Text, RegKey::LocalMachine);
    return Trim(key["Application"].c_str());
}

}
