// The envelope of a browser interface request and what the verbs read of it:
// its elements, the records of their bodies, the change-polling request with
// the filters of its tables, and the paging texts.
#include "fuzzsupport.h"

#include "command/trequest.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "tables/tspacetable.h"
#include "uisvr/tifruntimeui.h"
#include "uisvr/tsvrruntimeui.h"
#include "uisvr/tsvrruntimeui_contactsearch.h"
#include "xml/tcalendareventquery.h"
#include "xml/tsearchcontactfilterxml.h"
#include "xml/tsearchfilters.h"
#include "xml/tserialxml.h"
#include "xml/tspacequeryxml.h"
#include "xml/txmldoc.h"

#include <algorithm>
#include <string>

namespace {
void readPaging(const TPagingXML& paging)
{
    int first = 0, second = 0;
    paging.getRange(first, second);
    TSvrRuntimeUI::SearchContactsPost::isPagingText(paging.get());
}

// The paging text is read whatever the group ID holds. The search condition is built only for a
// group ID that is empty or an integer literal; any other value ends the work on this filter.
void readContactFilter(TSearchContactFilterXML& filter)
{
    readPaging(filter.paging);
    if (filter.groupID.get().empty() || TDatabase::isIntegerLiteral(filter.groupID.get()))
        TContactTable::searchCondition(filter);
}

void readSpaceQuery(TSpaceQueryXML& query)
{
    readPaging(query.paging);
    // Constructing the filter from the query is the whole step; the object itself is not used
    // afterwards.
    TSpaceTable::SpaceFilter filter(query);
}

void readEventQuery(TCalendarEventQuery& query)
{
    bool valid = true;
    // The check stands before "&& valid" so that it runs for every contact, even after one has
    // failed. One bad ID keeps the whole query from contactCondition, while a query without
    // contacts stays valid and reaches it.
    for (size_t i = 0; i < query.contacts.size(); ++i)
        valid = TSvrRuntimeUI::UniqueIdNoun::isValidId(query.contacts.at(i).get()) && valid;
    if (valid)
        TFreeBusyTable::EventQueryFilter::contactCondition(query);
}

// The change-polling request: each table's filter record below its entry.
void readPing(TXMLDoc& ping)
{
    TIfRuntimeUI::JSONPingRequestXML record;
    TSerialXML::fromMessage(record, ping, "/");
    record.timestamp.get();
    // Caps the work one input can cause: a request with 20 tables has its first 8 read.
    const size_t tables = std::min<size_t>(record.tables.size(), 8);
    // Positions in the path count from 1, not 0, so three tables are read as Table[1] to Table[3].
    for (size_t i = 1; i <= tables; ++i) {
        const std::string path = "/Ping/Tables/Table[" + std::to_string(i) + "]";
        ping.getAttribute(path, "Name");
        // The filter records are created anew for each table, so no value carries over from the
        // one before. The element looked for is named by the record's own name(), and an entry may
        // hold several of the three kinds.
        TSearchContactFilterXML contacts;
        if (ping.exists(path + "/" + contacts.name())) {
            TSerialXML::fromMessage(contacts, ping, path + "/" + contacts.name());
            readContactFilter(contacts);
        }
        TSpaceQueryXML spaces;
        if (ping.exists(path + "/" + spaces.name())) {
            TSerialXML::fromMessage(spaces, ping, path + "/" + spaces.name());
            readSpaceQuery(spaces);
        }
        TCalendarEventQuery events;
        if (ping.exists(path + "/" + events.name())) {
            TSerialXML::fromMessage(events, ping, path + "/" + events.name());
            readEventQuery(events);
        }
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    const std::string body(reinterpret_cast<const char*>(data), size);
    TXMLDoc document;
    // The length includes the terminating NUL: a body of 3 bytes is passed as 4. The copy into a
    // string supplies that NUL, since the raw input need not end in one.
    document.fromBuffer(body.c_str(), static_cast<int>(body.size() + 1));
    if (document.rootName() != "TMsg")
        return 0;
    TRequest request;
    request.setSubXml("/", document);
    request.findType();
    request.findMethod();
    request.getClientInfo();
    request.isAsync();
    request.isEncrypted(false);
    // At most 8 elements are read, which bounds the work per input; with a count of 0 the loop
    // does not run.
    const int elements = std::min(request.getNumElements(), 8);
    for (int n = 0; n < elements; ++n) {
        request.getElementType(n);
        request.getElementMethod(n);
        request.getStatus(n);
        // The child document can be null, so it is tested before its root name. A "Ping" element
        // is not finished here: its body is still read as the records below.
        if (std::shared_ptr<TXMLDoc> child = request.getElementXML(n); child && child->rootName() == "Ping")
            readPing(*child);
        // Each element is read as all four record types whatever type it names. The result of
        // getBody is not checked, so a record goes on to its reader with whatever it holds after
        // the call.
        TSearchContactFilterXML contacts;
        request.getBody(&contacts, n);
        readContactFilter(contacts);
        TSpaceQueryXML spaces;
        request.getBody(&spaces, n);
        readSpaceQuery(spaces);
        TCalendarEventQuery events;
        request.getBody(&events, n);
        readEventQuery(events);
        TSearchFilters history;
        request.getBody(&history, n);
        readPaging(history.paging);
        std::string json;
        // Writes the contact filter out again as JSON, from the fields read above.
        contacts.toJSON(json);
    }
    return 0;
}
