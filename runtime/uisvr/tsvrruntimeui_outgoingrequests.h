#pragma once
// Outgoing access request verbs of the browser interface server: a request
// for a contact's free/busy time is stored, marked on the contact and sent
// through a pending action; withdrawing one undoes that.
#include "uisvr/tsvrruntimeui.h"

class TAccessRequest;
class TAccountXML;

class TSvrRuntimeUI::RequestAddUpdate : public TIfCommand::Verb
{
public:
    explicit RequestAddUpdate(const std::string& method = "POST") : Verb(method, true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

    // "From" the account, a missing "Timestamp" now, "To" the contact's row
    // (empty when the user has no such contact).
    static void fillParties(TAccessRequest& request, const TAccountXML& account, const std::string& userId);
};

class TSvrRuntimeUI::RequestDelete : public TIfCommand::Verb
{
public:
    RequestDelete() : Verb("DELETE", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
