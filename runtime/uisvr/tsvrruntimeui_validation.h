#pragma once
// Storage factories of the generic read verbs, the validation check, the
// runtime state, the settings it lacks and the way to the service.
#include "uisvr/tsvrruntimeui.h"

// The profile of the session's user ("Profile.xml").
class TSvrRuntimeUI::ProfileFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;
};

// The account settings of the session's user, read only and without the
// password.
class TSvrRuntimeUI::AccountSettingsFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;
};

// All contacts of the session's user.
class TSvrRuntimeUI::ContactsFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;
};

// The contact whose id the path names; none for a text that is no id.
class TSvrRuntimeUI::ContactFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;
};

// All access requests of one kind: 0 received, 1 sent.
class TSvrRuntimeUI::AccessRequestsFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    explicit AccessRequestsFactory(int32_t kind) : _kind(kind) {}
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;

private:
    int32_t _kind;
};

// The access request of one kind exchanged with the contact the path names.
class TSvrRuntimeUI::AccessRequestFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    explicit AccessRequestFactory(int32_t kind) : _kind(kind) {}
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;

private:
    int32_t _kind;
};

// Makes the current state of the user's task state machine act on its
// time-out now.
class TSvrRuntimeUI::CheckValidationCmd : public TIfCommand::Verb
{
public:
    CheckValidationCmd() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// The current state of the user's task state machine, as "State".
class TSvrRuntimeUI::GetRuntimeStateCmd : public TIfCommand::Verb
{
public:
    GetRuntimeStateCmd() : Verb("GET", false) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// The settings without which the runtime cannot reach the central service,
// so that a page can say what to set and where ("MissingSettings").
class TSvrRuntimeUI::MissingSettingsGet : public TIfCommand::Verb
{
public:
    MissingSettingsGet() : Verb("GET", false) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// What the runtime knows of its way to the central service, so that a page
// can say what a state waits for ("ServiceState"): whether the system has a
// network, and what the last request found of the service.
class TSvrRuntimeUI::ServiceStateGet : public TIfCommand::Verb
{
public:
    ServiceStateGet() : Verb("GET", false) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
