/*
 * Shows a user's history page by page and acknowledges or deletes its entries. The four changing
 * verbs are thin calls of changeHistory, which picks its rows by a condition: one posted entry, or
 * every row in a given acknowledgement state. Entry ids and paging texts are checked before they
 * become part of a query, and a malformed one is answered with StatusBadRequest and changes
 * nothing.
 */
#include "uisvr/tsvrruntimeui_history.h"

#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "log/tlogtext.h"
#include "tables/thistorytable.h"
#include "uisvr/tsvrruntimeui_contactsearch.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/tsearchfilters.h"

void TSvrRuntimeUI::addHistoryVerbs(Catalog& catalog)
{
    catalog.addVerb("GetHistory", [](const Route&) { return std::make_unique<GetHistory>(); });
    catalog.addVerb("AckHistory", [](const Route&) { return std::make_unique<AckHistory>(); });
    catalog.addVerb("AckAllHistory", [](const Route&) { return std::make_unique<AckAllHistory>(); });
    catalog.addVerb("DeleteHistory", [](const Route&) { return std::make_unique<DeleteHistory>(); });
    catalog.addVerb("DeleteAllHistory", [](const Route&) { return std::make_unique<DeleteAllHistory>(); });
}

namespace {
// The entry id of the request's filter, checked: entry ids are decimal.
// False when the id may not reach the query.
bool readEntryId(TRequest& request, std::string& entryId, const TLoggerPtr& logger)
{
    TSearchFilters filters;
    request.getBody(&filters, 0);
    entryId = filters.entryID.get();
    // The id has to be 1 to 19 digits: "42" passes, while an empty text, "-1" or a text of 20
    // digits is refused.
    if (entryId.empty() || entryId.size() > 19 || entryId.find_first_not_of("0123456789") != std::string::npos) {
        LOG4CXX_WARN(logger, "history entry id refused: " << TLogText::loggable(entryId));
        return false;
    }
    return true;
}

enum class HistoryChange { Acknowledge, Delete };

// Changes the session user's history rows: the posted entry's, or without a
// request every row whose acknowledgement is as given.
int changeHistory(TIfCommand::Noun* noun, TRequest* posted, bool acknowledged, HistoryChange change,
                  const TLoggerPtr& logger)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    // Starts with all rows of the given state. A posted request replaces this condition as a
    // whole, so the acknowledged argument then plays no part.
    std::string condition = THistoryTable::acknowledgedCondition(acknowledged).text();
    if (posted) {
        std::string entryId;
        // A refused id has to end the call here; going on would apply the change to every row of
        // the given state.
        if (!readEntryId(*posted, entryId, logger))
            return StatusBadRequest;
        condition = THistoryTable::entryIdCondition(entryId).text();
    }
    THistoryTable table(userId);
    if (change == HistoryChange::Delete)
        table.deleteWhere(condition);
    else
        table.acknowledgeAll(condition);
    return StatusSuccess;
}
}

int TSvrRuntimeUI::GetHistory::execute(Noun* noun, TRequest& request, TResponse& response)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    TSearchFilters filters;
    request.getBody(&filters, 0);
    TSerialXML::Bool json("JSON");
    if (request.hasBody(json))
        request.getBody(&json, 0);
    if (!SearchContactsPost::isPagingText(filters.paging.get())) {
        LOG4CXX_WARN(logger(), "history paging refused: " << TLogText::loggable(filters.paging.get()));
        return StatusBadRequest;
    }

    THistoryTable::DbEntries page(userId, THistoryTable::pageQuery(filters));
    // Both counts cover the whole history, not just the page asked for. The acknowledged number is
    // their difference: 12 entries with 5 unread give 7.
    const int total = THistoryTable::DbEntries(userId, TDatabase::Query(THistoryTable::allEntriesCondition())).count();
    const int unread =
        THistoryTable::DbEntries(userId, TDatabase::Query(THistoryTable::acknowledgedCondition(false))).count();

    // The store reads its rows under "Message"; the answer lists them as "Messages".
    TXMLDoc rows("");
    page.read(rows);
    JSONResult result;
    TSerialXML::fromMessage(result.messages, rows, "/");
    if (json.get()) {
        result.ack.set(total - unread);
        result.unAck.set(unread);
        response.setJsonText(result);
        return StatusSuccess;
    }
    // The body comes first, because the two counts are attached to its "Messages" element. In JSON
    // they are fields of the result instead.
    response.setBody(result.messages);
    const std::string path = response.getElementPath(0, "Messages");
    response.setAttribute(path, "ACK", std::to_string(total - unread));
    response.setAttribute(path, "unACK", std::to_string(unread));
    return StatusSuccess;
}

int TSvrRuntimeUI::AckHistory::execute(Noun* noun, TRequest& request, TResponse&)
{
    // The false has no effect, since a posted entry is picked by its id alone.
    return changeHistory(noun, &request, false, HistoryChange::Acknowledge, logger());
}

int TSvrRuntimeUI::AckAllHistory::execute(Noun* noun, TRequest&, TResponse&)
{
    // Without a request, false selects the rows that are not yet acknowledged.
    return changeHistory(noun, nullptr, false, HistoryChange::Acknowledge, logger());
}

int TSvrRuntimeUI::DeleteHistory::execute(Noun* noun, TRequest& request, TResponse&)
{
    return changeHistory(noun, &request, false, HistoryChange::Delete, logger());
}

int TSvrRuntimeUI::DeleteAllHistory::execute(Noun* noun, TRequest&, TResponse&)
{
    // True limits the deletion to acknowledged rows, so entries still unread survive it despite
    // the verb's name.
    return changeHistory(noun, nullptr, true, HistoryChange::Delete, logger());
}
