/*
 * Reads a filter text into either an id or a start time, then tests items against it. parse must
 * succeed before matches means anything; a text it refuses leaves the previous filter as it was.
 */
#include "platform/itemfilter.h"

#include "platform/datemath.h"

#include <cstdio>
#include <cstring>
#include <regex>

namespace wexmar {

bool ItemFilter::parseLocalDate(const std::string& text, int64_t& local)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::smatch m;
    static const std::regex form("^(\\d{1,2}) ([A-Za-z]{3}) (\\d{4}) (\\d{1,2}):(\\d{2})(AM|PM)$");
    if (!std::regex_match(text, m, form))
        return false;
    // Month names are compared with case, so "jan" fits the pattern but leaves month at 0 and is
    // refused below, before daysInMonth is asked.
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (m[2].str() == kMonths[i])
            month = i + 1;
    const int day = std::stoi(m[1].str());
    int hour = std::stoi(m[4].str());
    const int minute = std::stoi(m[5].str());
    const int year = std::stoi(m[3].str());
    if (month == 0 || day < 1 || day > DateMath::daysInMonth(year, month) || hour < 1 || hour > 12 || minute > 59)
        return false;
    // Twelve counts as zero: 12AM gives 0, 12PM gives 12 and 3PM gives 15. "5 Jan 2007 3:04PM" is
    // day 13518, so local becomes 13518 * 86400 + 54000 + 240 = 1168009440.
    hour = hour % 12 + (m[6].str() == "PM" ? 12 : 0);
    local = DateMath::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60;
    return true;
}

bool ItemFilter::parse(const std::string& text, HostClock& clock)
{
    std::smatch m;
    // A quote inside the text is written twice.
    static const std::regex byId("^\\[ZorbelID\\]='((?:[^']|'')*)'$");
    static const std::regex since(
        "^\\( \\[LastModificationTime\\] >= '([^']*)' \\) Or \\( \\[CreationTime\\] >= '([^']*)' \\)$");
    if (std::regex_match(text, m, byId)) {
        _byId = true;
        _id.clear();
        const std::string quoted = m[1].str();
        for (size_t i = 0; i < quoted.size(); ++i) {
            _id += quoted[i];
            // The pattern lets quotes through in pairs only, so the second is skipped: O''Neil is
            // kept as O'Neil.
            if (quoted[i] == '\'')
                ++i;
        }
        return true;
    }
    // Both dates must be the same text, because a single start time is kept for the two
    // properties.
    int64_t local = 0;
    if (!std::regex_match(text, m, since) || m[1].str() != m[2].str() || !parseLocalDate(m[1].str(), local))
        return false;
    _byId = false;
    _sinceUtc = clock.localToUtc(local);
    return true;
}

bool ItemFilter::matches(const MailboxItem& item) const
{
    if (_byId) {
        const auto found = item.userProps.find("ZorbelID");
        return found != item.userProps.end() && found->second == _id;
    }
    // One of the two times is enough, and a time equal to the start matches. A property the item
    // lacks does not count.
    for (uint32_t tag : {PR_LAST_MODIFICATION_TIME, PR_CREATION_TIME}) {
        const auto found = item.props.find(tag);
        if (found != item.props.end() &&
            DateMath::secondsFromFileTime(static_cast<FileTime>(found->second.number)) >= _sinceUtc)
            return true;
    }
    return false;
}

}
