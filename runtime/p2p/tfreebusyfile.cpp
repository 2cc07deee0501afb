/*
 * Keeps and converts the busy time of one owner, either the local user or a contact. The
 * constructor picks the implementation; owner-dependent work goes to it, while the text form, the
 * table query and the last-update record are handled here for both kinds. Outgoing data runs from
 * table rows through loadBusyEvents to the VFREEBUSY text. Incoming text runs through
 * parseVFreeBusy and importContactFile to an event list, which importEvents then stores as a
 * separate step.
 */
#include "p2p/tfreebusyfile.h"

#include "p2p/tfreebusyfile_impl.h"
#include "tables/tfreebusytable.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

#include <cstdlib>
#include <ctime>

namespace {
const int64_t kDay = 86400;
// The window of busy time a text with access covers after today's midnight.
const int64_t kWindowAfterMidnight = 90 * kDay;

// Used for both saving and loading, so the two agree on the element names.
class LastUpdateXML : public TSerialXML::Branch
{
public:
    LastUpdateXML() : Branch("LastUpdateData", nullptr) {}
    TSerialXML::String lastUpdate{"LastUpdate", this};
};

std::string compact(int64_t seconds)
{
    TTimestamp time;
    time.setSeconds(seconds);
    return time.toString(TTimestamp::COMPACT_UTC);
}

// Seconds since 1970 of the 15 characters yyyymmddThhmmss read as UTC.
int64_t utcSeconds(const std::string& text)
{
    // Expects all 15 characters. "20240305T081500" gives year 124, month 2, day 5 and 08:15:00, as
    // std::tm counts years from 1900 and months from 0. The character at index 8 is skipped
    // unchecked, and atoi turns a field without leading digits into 0.
    auto field = [&](size_t at, size_t length) { return std::atoi(text.substr(at, length).c_str()); };
    std::tm parts{};
    parts.tm_year = field(0, 4) - 1900;
    parts.tm_mon = field(4, 2) - 1;
    parts.tm_mday = field(6, 2);
    parts.tm_hour = field(9, 2);
    parts.tm_min = field(11, 2);
    parts.tm_sec = field(13, 2);
    // timegm reads the fields as UTC whatever the machine's time zone; mktime would shift them by
    // the local offset.
    return static_cast<int64_t>(timegm(&parts));
}

const TLoggerPtr& parseLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.RT.FB.Parse");
    return logger;
}
}

// _logger is declared before _impl in the class and therefore initialised first, which lets it be
// passed on here. Swapping the two members would hand over an unconstructed logger.
TFreeBusyFile::TFreeBusyFile(const std::string& userId)
    : _logger(getLogger("Zorbel.RT.FB")), _impl(new LocalFBFile(userId, _logger))
{
}

TFreeBusyFile::TFreeBusyFile(const std::string& userId, const std::string& contactId)
    : _logger(getLogger("Zorbel.RT.FB")), _impl(new ContactFBFile(userId, contactId, _logger))
{
}

// Defined here and not in the header, because unique_ptr needs the complete FBFileImpl to delete
// it.
TFreeBusyFile::~TFreeBusyFile() = default;

bool TFreeBusyFile::isFolderName(const std::string& zorbelId)
{
    return ContactFBFile::isFolderName(zorbelId);
}

std::string TFreeBusyFile::getUrl()
{
    return _impl->url();
}

std::string TFreeBusyFile::getText(const TTimestamp& time, bool access)
{
    const int64_t stamp = time.getSeconds();
    // With stamp 1000000 and 49600 seconds of the day, midnight is 950400 and start 864000. The
    // end is 8726400 with access. Without access it equals the start, so the window is empty and
    // tells nothing about the user's time.
    const int64_t midnight = stamp - TTimestamp(time.getTime()).secondsOfDay();
    const int64_t start = midnight - kDay;
    const int64_t end = access ? midnight + kWindowAfterMidnight : start;

    std::string text = "BEGIN:VCALENDAR\n"
                       "PRODID:~//Microsoft Corporation//Outlook 11.0 MIMEDIR//EN\n"
                       "VERSION:2.0\n"
                       "METHOD:PUBLISH\n"
                       "BEGIN:VFREEBUSY\n"
                       "ORGANIZER:\n";
    text += "DTSTAMP:" + compact(stamp) + "\n";
    text += "DTSTART:" + compact(start) + "\n";
    text += "DTEND:" + compact(end) + "\n";
    if (access) {
        EventList events;
        loadBusyEvents(events);
        for (size_t i = 0; i < events.size(); ++i)
            text += "FREEBUSY:" + compact(events.at(i).dtStart.get().getSeconds()) + "/" +
                    compact(events.at(i).dtEnd.get().getSeconds()) + "\n";
    }
    text += "END:VFREEBUSY\n"
            "END:VCALENDAR\n";
    return text;
}

void TFreeBusyFile::loadBusyEvents(EventList& events)
{
    TDatabase::Condition condition = TFreeBusyTable::contactIdCondition(_impl->ownerContactId());
    condition.andWith(TFreeBusyTable::busyStatusCondition());
    TFreeBusyTable::DbEntries rows(_impl->userId(), condition.text());
    TXMLDoc document("");
    if (!rows.read(document))
        return;
    // Reading into a separate list leaves the entries the caller already has in place. A failed
    // table read returns earlier and adds nothing.
    EventList read;
    TSerialXML::fromMessage(read, document, "/");
    for (size_t i = 0; i < read.size(); ++i)
        events.addCopy(read.at(i));
}

bool TFreeBusyFile::importEvents(const EventList& events)
{
    return _impl->importEvents(events);
}

void TFreeBusyFile::removeAll()
{
    _impl->removeAll();
}

void TFreeBusyFile::setLastUpdate(const std::string& text)
{
    std::unique_ptr<TXMLStorage> document = _impl->lastUpdateDocument();
    // Without a document the time is dropped silently; getLastUpdate then reports time 0.
    if (!document)
        return;
    LastUpdateXML record;
    record.lastUpdate = text;
    TSerialXML::save(*document, record);
}

std::string TFreeBusyFile::getLastUpdate()
{
    std::unique_ptr<TXMLStorage> document = _impl->lastUpdateDocument();
    if (!document || !document->exists())
        return TTimestamp(0).toString(TTimestamp::RFC822);
    LastUpdateXML record;
    // Set before the load, so that a load which fills nothing in still yields the text of time 0.
    record.lastUpdate = TTimestamp(0).toString(TTimestamp::RFC822);
    TSerialXML::load(*document, record);
    return record.lastUpdate.get();
}

// For "FREEBUSY:20240305T080000Z/20240305T090000Z" the tag is at 0, start is 9 and the first Z is
// at 24. The end time begins at 26, past the Z and the separator, its Z is at 41, and the search
// resumes at 42. A malformed period stops the parsing, but the periods before it are returned.
TFreeBusyFile::Periods TFreeBusyFile::parseVFreeBusy(const std::string& text)
{
    static const std::string kTag = "FREEBUSY:";
    const size_t kTimeLength = 15;
    Periods periods;
    size_t position = 0;
    while (position < text.size()) {
        const size_t tag = text.find(kTag, position);
        if (tag == std::string::npos)
            break;
        const size_t start = tag + kTag.size();
        // The first Z after the start must lie exactly 15 characters on. This rejects shorter and
        // longer times as well as a missing Z, for which find gives npos.
        if (text.find('Z', start) != start + kTimeLength) {
            LOG4CXX_ERROR(parseLogger(), "Error in date format in free busy file.\n");
            break;
        }
        const size_t end = start + kTimeLength + 2;
        if (end > text.size() || text.find('Z', end) != end + kTimeLength) {
            LOG4CXX_ERROR(parseLogger(), "Error in date format in free busy file \n");
            break;
        }
        periods.emplace_back(utcSeconds(text.substr(start, kTimeLength)), utcSeconds(text.substr(end, kTimeLength)));
        position = end + kTimeLength + 1;
    }
    return periods;
}

void TFreeBusyFile::importContactFile(const std::string& text, EventList& events, const std::string& contactId)
{
    if (text.empty()) {
        LOG4CXX_ERROR(parseLogger(), "could not decode calendar data for contact " << contactId);
        return;
    }
    const Periods periods = parseVFreeBusy(text);
    // A text that is not empty but holds no period still clears the list, so it counts as "no busy
    // time", unlike an empty text.
    events.clear();
    events.resize(periods.size());
    for (size_t i = 0; i < periods.size(); ++i) {
        TCalendarEvent& event = events.at(i);
        // Contact "17" and index 2 give "172". Only the id and the two times are set here.
        event.eventID = contactId + std::to_string(i);
        // Periods are in seconds while the time stamp is built from microseconds.
        event.dtStart.set(TTimestamp(periods[i].first * 1000000));
        event.dtEnd.set(TTimestamp(periods[i].second * 1000000));
    }
}
