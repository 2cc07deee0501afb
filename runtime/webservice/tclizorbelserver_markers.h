#pragma once
// The web service's pending actions: each is stored before it is sent, sent
// again at every connection of its account, and cleared once the service has
// accepted the work (or there is nothing left to send).
#include "database/tdatabase.h"
#include "database/tpendingaction.h"
#include "webservice/tclizorbelserver.h"
#include "xml/tcalendarevent.h"

#include <string>

// Sends only while the user's task state machine is connected; otherwise the
// action stays stored for the next replay.
class TCliZorbelServer::WebSvrPendingAction : public TPendingAction
{
public:
    WebSvrPendingAction() = default;
    // Stamped with the current time.
    WebSvrPendingAction(int type, const std::string& localUser, const std::string& itemId);

    void execute() override;
    // Hands the action's transaction to the client; false when nothing was sent.
    virtual bool send() = 0;

protected:
    // The running client, or null (logged): the action then waits.
    TCliZorbelServer* client() const;
};

// Asks the service whether a contact (the item id) is a network user.
class TCliZorbelServer::QueryUserMarker : public TCliZorbelServer::WebSvrPendingAction
{
public:
    class Factory;
    QueryUserMarker() = default;
    QueryUserMarker(const std::string& localUser, const std::string& contactId)
        : WebSvrPendingAction(TPENDING_WEB_QUERY_USER, localUser, contactId) {}
    bool send() override;
};

// Invites a contact (the item id) that the service does not know.
class TCliZorbelServer::SendInviteMarker : public TCliZorbelServer::WebSvrPendingAction
{
public:
    class Factory;
    SendInviteMarker() = default;
    SendInviteMarker(const std::string& localUser, const std::string& contactId)
        : WebSvrPendingAction(TPENDING_WEB_SEND_INVITE, localUser, contactId) {}
    bool send() override;
};

// Uploads a space (the item id is its Guid) as it is when the request leaves.
class TCliZorbelServer::SpaceUpdateMarker : public TCliZorbelServer::WebSvrPendingAction
{
public:
    class Factory;
    SpaceUpdateMarker() = default;
    SpaceUpdateMarker(const std::string& localUser, const std::string& guid)
        : WebSvrPendingAction(TPENDING_WEB_SEND_SPACES, localUser, guid) {}
    bool send() override;
};

// Reports the busy events that collide with proposed space times.
class TCliZorbelServer::CheckConflictMarker : public TCliZorbelServer::WebSvrPendingAction
{
public:
    CheckConflictMarker() = default;
    CheckConflictMarker(int type, const std::string& localUser, const std::string& itemId)
        : WebSvrPendingAction(type, localUser, itemId) {}
    ~CheckConflictMarker() override = default;

    bool send() override;
    // Rewrites the conflict rows this marker is about.
    virtual void collectConflicts() = 0;
    // The busy events of the list that overlap space times become the
    // conflict rows the condition selects; the others there are removed.
    void recordConflicts(const TDatabase::Condition& condition, const TCalendarEventList& events);
};

class TCliZorbelServer::CheckSpaceConflicts : public TCliZorbelServer::CheckConflictMarker
{
public:
    class Factory;
    CheckSpaceConflicts() = default;
    CheckSpaceConflicts(const std::string& localUser, const std::string& guid)
        : CheckConflictMarker(TPENDING_WEB_CHECK_SPACE_CONFLICT, localUser, guid) {}
    void collectConflicts() override;
};

class TCliZorbelServer::CheckEventConflicts : public TCliZorbelServer::CheckConflictMarker
{
public:
    class Factory;
    static constexpr const char* kItemId = "CheckConflict";
    CheckEventConflicts() = default;
    explicit CheckEventConflicts(const std::string& localUser)
        : CheckConflictMarker(TPENDING_WEB_CHECK_EVENT_CONFLICT, localUser, kItemId) {}
    void collectConflicts() override;
};

class TCliZorbelServer::QueryUserMarker::Factory : public TPendingAction::FactoryTemplate<QueryUserMarker> {};
class TCliZorbelServer::SendInviteMarker::Factory : public TPendingAction::FactoryTemplate<SendInviteMarker> {};
class TCliZorbelServer::SpaceUpdateMarker::Factory : public TPendingAction::FactoryTemplate<SpaceUpdateMarker> {};
class TCliZorbelServer::CheckSpaceConflicts::Factory : public TPendingAction::FactoryTemplate<CheckSpaceConflicts> {};
class TCliZorbelServer::CheckEventConflicts::Factory : public TPendingAction::FactoryTemplate<CheckEventConflicts> {};
