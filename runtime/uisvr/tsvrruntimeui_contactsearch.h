#pragma once
// The contact search of the browser interface server.
#include "uisvr/tsvrruntimeui.h"

// Filters the session user's contacts by name words and group, sorts them,
// answers one page, in XML or JSON. A sort other than "Default" is
// remembered and becomes the default of later searches.
class TSvrRuntimeUI::SearchContactsPost : public TIfCommand::Verb
{
public:
    static constexpr const char* kSortKey = "ContactsSearchDefaultSort";

    SearchContactsPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

    // Whether a paging text may reach the query: digits and "-" only, no
    // number longer than nine digits.
    static bool isPagingText(const std::string& paging);
};
