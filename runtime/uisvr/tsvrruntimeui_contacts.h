#pragma once
// Contact and calendar-event verbs of the browser interface server, and the
// observer that replays a contact's peer actions after its sharing changed.
#include "uisvr/tsvrruntimeui.h"

#include <functional>
#include <string>
#include <vector>

class TContactList;

// POST "/Session/*/Contacts": stores each posted contact under a new id,
// asks the web service whether it is a network user and hands it to the
// add-in; answers one "Contact" item per posted contact, in order.
class TSvrRuntimeUI::AddContactsPost : public TIfCommand::Verb
{
public:
    // The status of every added contact.
    static constexpr const char* kAddedStatus = "000";

    AddContactsPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
    // The answer's "Contacts", one TIfRuntimeUI::AddContactRspXML per
    // contact that has an id, written as XML text.
    static std::string answerText(const TContactList& contacts, const std::vector<std::string>& ids);
};

// POST "/Session/*/CalendarEvents": the events of the asked contacts in a
// time range; a contact that has not granted access gets one placeholder
// event carrying only its id.
class TSvrRuntimeUI::GetCalendarEvents : public TIfCommand::Verb
{
public:
    GetCalendarEvents() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// After a verb changed what a contact may see: runs the contact's pending
// peer actions at once when the account can reach peers now.
class TSvrRuntimeUI::SendP2PMsg : public TIfCommand::Observer
{
public:
    // Whether the user's peer actions can be delivered now.
    using ReachableCheck = std::function<bool(const std::string& userId)>;

    // Default check: the peer binding knows the user and the user's task
    // state machine is connected.
    explicit SendP2PMsg(ReachableCheck reachable = nullptr);
    void after(Noun* noun, const std::string& method, TRequest& request, TResponse& response) override;

private:
    ReachableCheck _reachable;
};
