#pragma once
// The upgrade and progress verbs of the browser interface server.
#include "uisvr/tsvrruntimeui.h"

#include "xml/tserialxml.h"

// What the session user's task state machine is counting: the download of
// an upgrade or the loading of the calendar.
class TSvrRuntimeUI::GetStateProgress : public TIfCommand::Verb
{
public:
    GetStateProgress() : Verb("GET", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// What the user's copy of the calendar holds from the mail client, for the
// word at the end of its load ("CalendarRead": "Events", the mail-client
// items they came from as "Appointments", and "Contacts").
class TSvrRuntimeUI::CalendarReadGet : public TIfCommand::Verb
{
public:
    CalendarReadGet() : Verb("GET", false) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// The running version and what the service said about a newer one.
class TSvrRuntimeUI::GetUpgradeInfo : public TIfCommand::Verb
{
public:
    class UIUpgradeInfoXML : public TSerialXML::Branch
    {
    public:
        UIUpgradeInfoXML() : Branch("UpgradeInfo", nullptr) {}
        TSerialXML::String currentVersionID{"CurrentVersionID", this};
        TSerialXML::Bool currentWillExpire{"CurrentWillExpire", this};
        TSerialXML::DateAndTime currentExpireDate{"CurrentExpireDate", this, TTimestamp::SECONDS};
        TSerialXML::String newVersionID{"NewVersionID", this};
    };

    GetUpgradeInfo() : Verb("GET", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// The user's answer to the upgrade prompt, posted to the task state machine.
class TSvrRuntimeUI::UpgradeChoicePost : public TIfCommand::Verb
{
public:
    UpgradeChoicePost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
