#pragma once
// The verbs of the control-plane server for spaces (meeting proposals) that
// other users share with the user. A space is taken only from its host and
// changed only by the participant it concerns (the host for its status),
// as the peer transport names the sender; offline, where a sender only
// names itself, only a space not known yet is taken, and no change.
#include "p2p/tsvrp2pcntrl.h"

#include <string>

class TSpaceXML;

// "/AddSpace": a new space from its host.
class TSvrP2PCntrl::AddRemoteSpaceVerb : public TIfCommand::Verb
{
public:
    explicit AddRemoteSpaceVerb(TSvrP2PCntrl& server) : Verb("POST", true), _server(server) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

private:
    TSvrP2PCntrl& _server;
};

// The values of a space path: the space id and a participant's address
// (the participant is found by comparing addresses, never by a path made of
// the sender's text).
class TSvrP2PCntrl::SpaceUpdateNoun : public TIfCommand::Noun
{
public:
    std::string spaceId() const { return getPath().getValue("Spaces"); }
    std::string participantEmail() const { return getPath().getValue("Participants"); }
};

// Base of the three update verbs: the stored space of the path's id, and
// the one network user allowed to change it.
class TSvrP2PCntrl::UpdateSpaceStatusVerb : public TIfCommand::Verb
{
public:
    explicit UpdateSpaceStatusVerb(TSvrP2PCntrl& server) : Verb("POST", true), _server(server) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

protected:
    // 200 with the space loaded, or the status to answer.
    int load(Noun* noun, TRequest& request, TSpaceXML& space, std::string& sender);
    // As load, with the index of the path's participant, who must be the sender.
    int loadParticipant(Noun* noun, TRequest& request, TSpaceXML& space, int& index, const std::string& part);
    bool save(TSpaceXML& space);
    TSvrP2PCntrl& server() const { return _server; }

private:
    TSvrP2PCntrl& _server;
};

// A participant's answer to a space.
class TSvrP2PCntrl::UpdateSpaceResponseVerb : public TSvrP2PCntrl::UpdateSpaceStatusVerb
{
public:
    explicit UpdateSpaceResponseVerb(TSvrP2PCntrl& server) : UpdateSpaceStatusVerb(server) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// The times of a space that collide with a participant's calendar.
class TSvrP2PCntrl::UpdateSpaceConflictsVerb : public TSvrP2PCntrl::UpdateSpaceStatusVerb
{
public:
    explicit UpdateSpaceConflictsVerb(TSvrP2PCntrl& server) : UpdateSpaceStatusVerb(server) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
