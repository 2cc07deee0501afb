#pragma once
#include "base/ttimestamp.h"
#include "log/tloggerptr.h"
#include "xml/tcalendarevent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TFreeBusyXML;
class TXMLStorage;

// The free/busy time of the local user (owner contact id "LOCAL") or of one
// of the user's contacts, in the user's "FreeBusyTbl", with its text form
// (VFREEBUSY) and the time stamp of its last update. A handle lives for one
// use; nothing is cached between uses.
class TFreeBusyFile
{
public:
    class FBFileImpl;
    class LocalFBFile;
    class ContactFBFile;
    using FreeBusyXML = TFreeBusyXML;
    using EventList = TCalendarEventList;
    // (start, end) in seconds since 1970.
    using Periods = std::vector<std::pair<int64_t, int64_t>>;

    // The free/busy server's port before the runtime's port offset.
    static const int ServerPort = 9150;

    // The local user's own file.
    explicit TFreeBusyFile(const std::string& userId);
    // The file of the user's contact contactId.
    TFreeBusyFile(const std::string& userId, const std::string& contactId);
    ~TFreeBusyFile();
    TFreeBusyFile(const TFreeBusyFile&) = delete;
    TFreeBusyFile& operator=(const TFreeBusyFile&) = delete;

    // "NOURL" for the local file; the free/busy server's address of a contact's.
    std::string getUrl();
    // The VFREEBUSY text at time; busy periods only with access.
    std::string getText(const TTimestamp& time, bool access);
    // Appends the owner's busy ("B") events, in the table's order.
    void loadBusyEvents(EventList& events);
    // Replaces a contact's events by the list; refused for the local file.
    bool importEvents(const EventList& events);
    void removeAll();
    void setLastUpdate(const std::string& text);
    // The stored text; the RFC 822 text of time 0 when there is none.
    std::string getLastUpdate();

    // Whether a network user id may name a folder of its own:
    // [A-Za-z0-9._-]{1,64}, neither "." nor "..".
    static bool isFolderName(const std::string& zorbelId);
    // The "FREEBUSY:" periods of a VFREEBUSY text (the first of each line).
    static Periods parseVFreeBusy(const std::string& text);
    // One event per period of the text, ids contactId + index; the list is
    // left alone for an empty text.
    static void importContactFile(const std::string& text, EventList& events, const std::string& contactId);

private:
    TLoggerPtr _logger;
    std::unique_ptr<FBFileImpl> _impl;
};
