#pragma once
// The add-in's log-in and handshake, its two milestones (first upload done,
// synchronisation done) and its two toolbar requests.
#include "addin/tsvrruntimeaddin.h"

// POST "/Login": the session of the stored account, as "ZorbelToken".
class TSvrRuntimeAddin::LoginPost : public TIfCommand::Verb
{
public:
    LoginPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST "/Handshake": once the default user's task state machine is past the
// calendar's first upload, waits (on the receive thread) and greets the
// add-in with a hello.
class TSvrRuntimeAddin::HandshakePost : public TIfCommand::Verb
{
public:
    HandshakePost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../InitComplete": the first upload is done; the buddies and the
// free/busy file are told and the task state machine moves on.
class TSvrRuntimeAddin::InitComplete : public TIfCommand::Verb
{
public:
    InitComplete() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../SyncComplete": the runtime's own contacts and the stored add-in
// markers go to the add-in.
class TSvrRuntimeAddin::SyncComplete : public TIfCommand::Verb
{
public:
    SyncComplete() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../ShowUI": the desktop shell brings its window forward.
class TSvrRuntimeAddin::ShowUICmd : public TIfCommand::Verb
{
public:
    ShowUICmd() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../ZorbelSpace": the meeting goes to the desktop shell.
class TSvrRuntimeAddin::CreateZorbelSpace : public TIfCommand::Verb
{
public:
    CreateZorbelSpace() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
