#pragma once
// The pending actions of the control plane, stored under the receiver's
// network user id, one per receiver and type. Each builds its request from
// the stored state at the time it is sent, and is cleared when the peer's
// response arrives or the offline post has been taken.
#include "database/tpendingaction.h"
#include "p2p/tclip2pcntrl.h"

#include <memory>
#include <string>

class TAccessMsgBody;
class TCommandMsgBase;

// Base of the peer actions, stamped with the current time.
class TCliP2PCntrl::P2PMsgMarker : public TPendingAction
{
public:
    P2PMsgMarker() = default;
    P2PMsgMarker(int type, const std::string& localUser, const std::string& itemId);

    // Queues a guaranteed transaction on the channel to the item id while
    // the account is connected; otherwise the action stays stored.
    void execute() override;
    // The request as of now, sent by the sender (address, network user id);
    // null when there is nothing to send.
    virtual std::unique_ptr<TCommandMsgBase> buildRequest(TP2P& binding, const std::string& email,
                                                          const std::string& zorbelId) = 0;
    std::unique_ptr<P2PMsgMarker> cloneMarker() const;
};

class TCliP2PCntrl::AccessResponseMarker : public TCliP2PCntrl::P2PMsgMarker
{
public:
    class Factory;
    AccessResponseMarker() = default;
    AccessResponseMarker(const std::string& localUser, const std::string& itemId)
        : P2PMsgMarker(TPENDING_P2P_ACCESS_RESPONSE, localUser, itemId)
    {
    }
    // The data is the "AccessResponse" record.
    AccessResponseMarker(const std::string& localUser, const std::string& itemId, const TAccessMsgBody& response);
    std::unique_ptr<TCommandMsgBase> buildRequest(TP2P& binding, const std::string& email,
                                                  const std::string& zorbelId) override;
};

// Sends the level granted to the receiver as it is stored when sent.
class TCliP2PCntrl::AccessNotificationMarker : public TCliP2PCntrl::P2PMsgMarker
{
public:
    class Factory;
    AccessNotificationMarker() = default;
    AccessNotificationMarker(const std::string& localUser, const std::string& itemId)
        : P2PMsgMarker(TPENDING_P2P_ACCESS_NOTIF, localUser, itemId)
    {
    }
    std::unique_ptr<TCommandMsgBase> buildRequest(TP2P& binding, const std::string& email,
                                                  const std::string& zorbelId) override;
};

class TCliP2PCntrl::AccessQueryMarker : public TCliP2PCntrl::P2PMsgMarker
{
public:
    class Factory;
    AccessQueryMarker() = default;
    AccessQueryMarker(const std::string& localUser, const std::string& itemId)
        : P2PMsgMarker(TPENDING_P2P_ACCESS_QUERY, localUser, itemId)
    {
    }
    std::unique_ptr<TCommandMsgBase> buildRequest(TP2P& binding, const std::string& email,
                                                  const std::string& zorbelId) override;
};

// Sends the stored outgoing request, or withdraws it when there is none.
class TCliP2PCntrl::AccessRequestMarker : public TCliP2PCntrl::P2PMsgMarker
{
public:
    class Factory;
    AccessRequestMarker() = default;
    AccessRequestMarker(const std::string& localUser, const std::string& itemId)
        : P2PMsgMarker(TPENDING_P2P_ACCESS_REQUEST, localUser, itemId)
    {
    }
    std::unique_ptr<TCommandMsgBase> buildRequest(TP2P& binding, const std::string& email,
                                                  const std::string& zorbelId) override;
};

// Sends the stored space of the "Guid" in its data.
class TCliP2PCntrl::SendSpaceAddMarker : public TCliP2PCntrl::P2PMsgMarker
{
public:
    class Factory;
    SendSpaceAddMarker() = default;
    SendSpaceAddMarker(const std::string& localUser, const std::string& itemId)
        : P2PMsgMarker(TPENDING_P2P_SPACE_ADD, localUser, itemId)
    {
    }
    SendSpaceAddMarker(const std::string& localUser, const std::string& itemId, const std::string& guid)
        : SendSpaceAddMarker(localUser, itemId)
    {
        setData(guid);
    }
    // A space deleted in the meantime has nothing left to send: the action
    // is cleared rather than tried again at every connection.
    std::unique_ptr<TCommandMsgBase> buildRequest(TP2P& binding, const std::string& email,
                                                  const std::string& zorbelId) override;
};

class TCliP2PCntrl::AccessResponseMarker::Factory : public TPendingAction::FactoryTemplate<AccessResponseMarker> {};
class TCliP2PCntrl::AccessNotificationMarker::Factory : public TPendingAction::FactoryTemplate<AccessNotificationMarker> {};
class TCliP2PCntrl::AccessQueryMarker::Factory : public TPendingAction::FactoryTemplate<AccessQueryMarker> {};
class TCliP2PCntrl::AccessRequestMarker::Factory : public TPendingAction::FactoryTemplate<AccessRequestMarker> {};
class TCliP2PCntrl::SendSpaceAddMarker::Factory : public TPendingAction::FactoryTemplate<SendSpaceAddMarker> {};
