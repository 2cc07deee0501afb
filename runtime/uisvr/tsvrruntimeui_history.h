#pragma once
// The notification history verbs of the browser interface server.
#include "uisvr/tsvrruntimeui.h"

#include "xml/thistoryxml.h"
#include "xml/tserialxml.h"

// One page of the history, newest first, with the numbers of read and
// unread entries; XML or JSON.
class TSvrRuntimeUI::GetHistory : public TIfCommand::Verb
{
public:
    class JSONResult : public TSerialXML::Branch
    {
    public:
        JSONResult() : Branch("", nullptr) {}
        TSerialXML::Int32 ack{"ACK", this};
        TSerialXML::Int32 unAck{"unACK", this};
        THistoryList messages{this};
    };

    GetHistory() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Marks one entry read.
class TSvrRuntimeUI::AckHistory : public TIfCommand::Verb
{
public:
    AckHistory() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Marks every entry read.
class TSvrRuntimeUI::AckAllHistory : public TIfCommand::Verb
{
public:
    AckAllHistory() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Deletes one entry.
class TSvrRuntimeUI::DeleteHistory : public TIfCommand::Verb
{
public:
    DeleteHistory() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Deletes every read entry; unread ones stay.
class TSvrRuntimeUI::DeleteAllHistory : public TIfCommand::Verb
{
public:
    DeleteAllHistory() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
