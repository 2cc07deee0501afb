#pragma once
// Page command verbs of the browser interface server: window changes for the
// desktop shell, meeting requests for the mail client, the secured profile
// address and one contact's sharing status.
#include "uisvr/tsvrruntimeui.h"

#include <vector>

class TUICommandXML;

class TSvrRuntimeUI::GetSecureUrl : public TIfCommand::Verb
{
public:
    GetSecureUrl() : Verb("GET", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Each value of the posted "UICommand" that the shell acts on becomes one
// "UIUpdate" of its type, in a fixed order.
class TSvrRuntimeUI::UICommandPost : public TIfCommand::Verb
{
public:
    UICommandPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

    // The update types the command yields, in sending order.
    static std::vector<int> updateTypes(const TUICommandXML& command);
    // A pop-up may show only the pages or an http(s) address.
    static bool isAllowedPopupUrl(const std::string& url);
};

class TSvrRuntimeUI::InitMeetingPost : public TIfCommand::Verb
{
public:
    InitMeetingPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::GetBuddyStatusVerb : public TIfCommand::Verb
{
public:
    GetBuddyStatusVerb() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
