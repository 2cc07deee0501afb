#pragma once
// Sign-in and account verbs of the browser interface server.
#include "uisvr/tsvrruntimeui.h"

class TSvrRuntimeUI::LoginPost : public TIfCommand::Verb
{
public:
    LoginPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::LogoffPost : public TIfCommand::Verb
{
public:
    LogoffPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::GetSessionGet : public TIfCommand::Verb
{
public:
    GetSessionGet() : Verb("GET", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::UploadLogsPost : public TIfCommand::Verb
{
public:
    UploadLogsPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::ExitPost : public TIfCommand::Verb
{
public:
    ExitPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
