#pragma once
// The verbs of the control-plane server that answer for the access levels
// and the free/busy data of the users.
#include "p2p/tsvrp2pcntrl.h"
#include "xml/taccessrequest.h"

#include <memory>
#include <string>

class TIfBuddy;

// A verb that acts for a known contact. Its execute finds the contact of the
// sender: by the network user id stored with the contact, else by an
// address stored with it that equals the sender's exactly. Only the first
// gives the verb a buddy; the second asks the service whether the contact
// is that network user and leaves its status alone until the answer.
class TSvrP2PCntrl::CntrlVerb : public TIfCommand::Verb
{
public:
    CntrlVerb(TSvrP2PCntrl& server, const std::string& method) : Verb(method, true), _server(server) {}

    int execute(Noun* noun, TRequest& request, TResponse& response) override;
    // buddy: null when the sender is no contact found by its network id.
    virtual int handle(TIfBuddy* buddy, TRequest& request, TResponse& response) = 0;

    // The contact of the sender found by the id alone; "" when not exactly one.
    static std::string contactOfZid(const std::string& localUserId, const std::string& zid);

protected:
    TSvrP2PCntrl& server() const { return _server; }
    const std::string& userId() const { return _server.localUserId(); }
    const std::string& contactId() const { return _contactId; }
    const Sender& sender() const { return _sender; }

private:
    // The contact's id; buddyFound: found by the network user id.
    std::string resolve(bool& buddyFound);

    TSvrP2PCntrl& _server;
    // Of the request being run; the node's lock keeps one at a time.
    std::string _contactId;
    Sender _sender;
};

// "/UserPipe/FBFile": the free/busy data of the user named in the body: the
// user's own only to another peer of the same user or to a contact granted
// access, a contact's copy only to that contact or to a member of its group.
class TSvrP2PCntrl::FreeBusySvr : public TIfCommand::Verb
{
public:
    explicit FreeBusySvr(TSvrP2PCntrl& server) : Verb("POST", true), _server(server) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

private:
    TSvrP2PCntrl& _server;
};

// "/AccessNotification": the level the sender grants the user. Offline it
// is not taken: the user asks the sender for it.
class TSvrP2PCntrl::RemoteStatusPut : public TSvrP2PCntrl::CntrlVerb
{
public:
    explicit RemoteStatusPut(TSvrP2PCntrl& server) : CntrlVerb(server, "PUT") {}
    int handle(TIfBuddy* buddy, TRequest& request, TResponse& response) override;
};

// "/AccessRequest": the sender asks for access (POST, PUT) or withdraws its
// request (DELETE).
class TSvrP2PCntrl::IncomingRequestVerb : public TSvrP2PCntrl::CntrlVerb
{
public:
    IncomingRequestVerb(TSvrP2PCntrl& server, const std::string& method) : CntrlVerb(server, method) {}
    int handle(TIfBuddy* buddy, TRequest& request, TResponse& response) override;

private:
    void answerAtOnce(TIfBuddy& buddy);
    // Files the request under the contact id unless it is a repeat.
    void store(const std::string& id, TAccessRequest& request);
};

// "/AccessResponse": the sender's answer to the user's request. Offline it
// is not taken: the user's request goes to the sender again, to be answered
// live.
class TSvrP2PCntrl::AccessResponseVerb : public TSvrP2PCntrl::CntrlVerb
{
public:
    explicit AccessResponseVerb(TSvrP2PCntrl& server) : CntrlVerb(server, "POST") {}
    int handle(TIfBuddy* buddy, TRequest& request, TResponse& response) override;
};

// "/AccessQuery": the sender asks which level the user grants it.
class TSvrP2PCntrl::AccessQueryVerb : public TSvrP2PCntrl::CntrlVerb
{
public:
    explicit AccessQueryVerb(TSvrP2PCntrl& server) : CntrlVerb(server, "POST") {}
    int handle(TIfBuddy* buddy, TRequest& request, TResponse& response) override;
};

// "/GetLogs": uploads the log files, for another peer of the same user only
// and at most once in the period.
class TSvrP2PCntrl::GetLogsCmd : public TIfCommand::Verb
{
public:
    explicit GetLogsCmd(TSvrP2PCntrl& server) : Verb("POST", true), _server(server) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

private:
    TSvrP2PCntrl& _server;
};
