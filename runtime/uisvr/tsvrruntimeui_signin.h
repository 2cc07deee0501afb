#pragma once
// Sign-in and account verbs of the browser interface server.
#include "uisvr/tsvrruntimeui.h"

#include <string>

class TLoginXML;

// "/Login": a session for the stored account's address and password.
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

// "/Register": a new account with its profile, handed to its state machine
// to be registered with the service. 409 when an account is stored.
class TSvrRuntimeUI::RegisterPost : public TIfCommand::Verb
{
public:
    RegisterPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// "/Signon": an account the user already has at the service. Without a
// stored account one is made from the posted address and password. With one,
// the address must be its own; its stored password signs on like a login,
// and another password replaces it only once the service has accepted it, so
// a wrong sign-on never locks the owner out. Either way the account's state
// machine is asked to sign in, and the answer is a session.
class TSvrRuntimeUI::SignOnPost : public TIfCommand::Verb
{
public:
    // What the service says of a password.
    enum Verdict { Accepted, Refused, Unreachable };

    SignOnPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

    // Asks the service's sign-in whether it accepts the address and password;
    // nothing of its answer is stored or posted. Waits at most
    // TTimings::SignOnServiceWait.
    static Verdict askService(const std::string& userId, const TLoginXML& login);

private:
    // The stored account's side of a sign-on; 200 when the password may open
    // a session.
    int checkStoredAccount(const TLoginXML& login);
};

// "/Session/*/Signoff": the session's account is forgotten and its state
// machine returns to unregistered.
class TSvrRuntimeUI::SignOffPost : public TIfCommand::Verb
{
public:
    SignOffPost() : Verb("POST", true) {}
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
