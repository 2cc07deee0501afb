#pragma once
// Verbs of the browser interface server on one contact or on the user's
// incoming access requests: the waiting count, the user's free/busy access
// for a contact, answers to requests, discovery, opening a contact in the
// mail client, and the note that the user has read a request.
#include "uisvr/tsvrruntimeui.h"

class TSvrRuntimeUI::GetEvents : public TIfCommand::Verb
{
public:
    GetEvents() : Verb("GET", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::SetLocalAccess : public TIfCommand::Verb
{
public:
    SetLocalAccess() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// The profile is read through the route's generic read; posting changes nothing.
class TSvrRuntimeUI::ProfilePut : public TIfCommand::Verb
{
public:
    ProfilePut() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::DiscoverContact : public TIfCommand::Verb
{
public:
    DiscoverContact() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::InitContactWindowPost : public TIfCommand::Verb
{
public:
    InitContactWindowPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::ResponsePut : public TIfCommand::Verb
{
public:
    ResponsePut() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// After a page has read one incoming request: marked viewed, the task state
// machine told, and the shell's tray reset once none is left unviewed.
class TSvrRuntimeUI::IncomingRequestGetObserver : public TIfCommand::Observer
{
public:
    void after(Noun* noun, const std::string& method, TRequest& request, TResponse& response) override;
};
