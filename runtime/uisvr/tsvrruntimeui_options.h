#pragma once
// The options and primary e-mail verbs of the browser interface server.
#include "uisvr/tsvrruntimeui.h"

// The program's options as the account manager holds them.
class TSvrRuntimeUI::ZorbelGetOptions : public TIfCommand::Verb
{
public:
    ZorbelGetOptions() : Verb("GET", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Stores changed options and hands them to the desktop shell, which writes
// the start-up entry.
class TSvrRuntimeUI::ZorbelSetOptions : public TIfCommand::Verb
{
public:
    ZorbelSetOptions() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Makes one of a contact's further addresses its primary one; the old
// primary address becomes the first further one.
class TSvrRuntimeUI::SetContactPrimaryEmail : public TIfCommand::Verb
{
public:
    SetContactPrimaryEmail() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
