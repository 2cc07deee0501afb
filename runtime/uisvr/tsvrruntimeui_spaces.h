#pragma once
// Space verbs of the browser interface server: list, create, read and delete
// the user's meeting proposals. Telling the web service and checking
// conflicts is left to pending actions that run in the background.
#include "uisvr/tsvrruntimeui.h"

#include <string>

class TSpaceXML;

// All the user's own spaces, as one "Spaces" list.
class TSvrRuntimeUI::SpacesFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;
};

// The one space whose "Guid" is the path's id segment.
class TSvrRuntimeUI::SpaceFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;
};

// Refuses a malformed space key before the delete; after a delete, queues
// the upload and the conflict check of the removed space.
class TSvrRuntimeUI::SpaceObserver : public TIfCommand::Observer
{
public:
    int before(Noun* noun, const std::string& method, TRequest& request, TResponse& response) override;
    void after(Noun* noun, const std::string& method, TRequest& request, TResponse& response) override;
};

// POST "/Session/*/GetSpaces": the spaces of a "QuerySpaces" (time range,
// sort, page), as XML or as JSON with the total of all matching spaces.
class TSvrRuntimeUI::SearchSpacePost : public TIfCommand::Verb
{
public:
    SearchSpacePost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST "/Session/*/Spaces": stores a new space with its participants
// classified, queues its upload and conflict check, and waits a bounded
// while for the service's address of it.
class TSvrRuntimeUI::AddSpacePost : public TIfCommand::Verb
{
public:
    AddSpacePost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

    // How often the creation looks for the address, one wait before each.
    static const int kAddressRounds = 10;

private:
    // The host gets the account's network id and address; every other
    // participant is typed by what the user's contacts say of its address.
    void classifyParticipants(const std::string& userId, TSpaceXML& space);
    // The host's address once the service has accepted the space; "" when
    // it has not within the rounds.
    bool waitForAddress(const std::string& userId, const std::string& guid, std::string& url);
};
