/*
 * Answers a contact search in fixed steps: check what the request sent, settle the sort order,
 * count the matches, then write one page. The sort order lives on between requests in the user's
 * persistent hash table, so one search can change the order of a later one. The total comes from
 * the filter's condition alone, the page from the full query.
 */
#include "uisvr/tsvrruntimeui_contactsearch.h"

#include "base/tstoprequest.h"
#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "database/tdatabase.h"
#include "log/tlogtext.h"
#include "log/tsplitstring.h"
#include "tables/tcontacttable.h"
#include "tables/tpersistenthashtable.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/tjsonbuilder.h"
#include "xml/tsearchcontactfilterxml.h"
#include "xml/tserialxml.h"

#include <vector>

void TSvrRuntimeUI::addContactSearchVerbs(Catalog& catalog)
{
    catalog.addVerb("SearchContactsPost", [](const Route&) { return std::make_unique<SearchContactsPost>(); });
}

bool TSvrRuntimeUI::SearchContactsPost::isPagingText(const std::string& paging)
{
    std::vector<std::string> pieces;
    // For example "0-25" gives "0" and "25" and passes, while "0-25x" fails on its second piece.
    // An empty piece passes both tests, so an empty paging text is accepted. Nine digits keep each
    // number within a 32-bit int.
    splitString(paging, pieces, "-");
    for (const std::string& piece : pieces) {
        if (piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    return true;
}

int TSvrRuntimeUI::SearchContactsPost::execute(Noun* noun, TRequest& request, TResponse& response)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;

    TSearchContactFilterXML filter;
    request.getBody(&filter, 0);
    TSerialXML::Bool json("JSON");
    if (request.hasBody(json))
        request.getBody(&json, 0);

    // Only ids and page numbers reach the query as they came.
    const std::string& group = filter.groupID.get();
    if ((!group.empty() && !TDatabase::isIntegerLiteral(group)) || !isPagingText(filter.paging.get())) {
        LOG4CXX_WARN(logger(), "contact search refused: group " << TLogText::loggable(group) << ", paging "
                               << TLogText::loggable(filter.paging.get()));
        return StatusBadRequest;
    }

    TPersistentHashTable hash(userId);
    // A sort named in the request is stored; otherwise the stored one is used, or STATUS for a
    // user who has none yet. This has to happen before the query is built from the filter.
    if (filter.sortBy.get() != TSearchContactFilterXML::DEFAULT) {
        std::string name;
        filter.sortBy.appendText(name);
        hash.setValue(kSortKey, name);
    } else {
        std::string stored;
        if (hash.getValue(kSortKey, stored))
            filter.sortBy = stored;
        else
            filter.sortBy = TSearchContactFilterXML::STATUS;
    }
    // Taken after the choice above, so the answer names the sort really applied and not the
    // default that was asked for.
    std::string sortName;
    filter.sortBy.appendText(sortName);

    const TContactTable::SearchFilter query(filter);
    TContactTable::DbEntries matching(userId, TDatabase::Query(query.condition()));
    const int total = matching.count();
    TContactTable::DbEntries page(userId, query);

    if (json.get()) {
        TJSONBuilder builder;
        builder.openObjectWithPair("Total", std::to_string(total));
        page.writeJson(builder);
        // A list cut short by a stop is no answer.
        if (TStopRequest::current())
            return StatusFail;
        builder.writeListEntry("SortedBy", sortName);
        builder.closeObject();
        response.setText(builder.str());
        return StatusSuccess;
    }
    TXMLDoc contacts("");
    if (!page.read(contacts))
        return StatusFail;
    response.setBodyXML(&contacts);
    // The body has to be set first, because the attributes go on its "Contacts" element.
    const std::string path = response.getElementPath(0, "Contacts");
    response.setAttribute(path, "Total", std::to_string(total));
    response.setAttribute(path, "SortedBy", sortName);
    return StatusSuccess;
}
