/*
 * Enters the generic JSON reads in the catalogue, one template instance for each record or list
 * type.
 */
#include "uisvr/tsvrruntimeui_changelists.h"

#include "xml/taccessrequest.h"
#include "xml/tcontact.h"

void TSvrRuntimeUI::addChangeListVerbs(Catalog& catalog)
{
    // The key must equal the route's verb text exactly, angle brackets included, or the route
    // falls back to PendingVerb.
    catalog.addVerb("JSONGet<TContact>", [](const Route&) { return std::make_unique<JSONGet<TContact>>(); });
    catalog.addVerb("JSONGet<TAccessRequest>",
                    [](const Route&) { return std::make_unique<JSONGet<TAccessRequest>>(); });
    catalog.addVerb("JSONGet<TOutgoingRequestList>",
                    [](const Route&) { return std::make_unique<JSONGet<TOutgoingRequestList>>(); });
    catalog.addVerb("JSONGet<TIncomingRequestList>",
                    [](const Route&) { return std::make_unique<JSONGet<TIncomingRequestList>>(); });
}
