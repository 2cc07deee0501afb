#pragma once
// The pending actions of the control plane: each keeps the request it must
// deliver to a contact in its data, and is cleared when the peer's response
// arrives.
#include "database/tpendingaction.h"
#include "p2p/tclip2pcntrl.h"

#include <string>

// Base of the peer actions, stamped with the current time.
class TCliP2PCntrl::P2PMsgMarker : public TPendingAction
{
public:
    P2PMsgMarker() = default;
    P2PMsgMarker(int type, const std::string& localUser, const std::string& itemId);

    // Until the control plane can send, the action stays stored for the
    // next replay.
    void execute() override;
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
};

class TCliP2PCntrl::AccessNotificationMarker : public TCliP2PCntrl::P2PMsgMarker
{
public:
    class Factory;
    AccessNotificationMarker() = default;
    AccessNotificationMarker(const std::string& localUser, const std::string& itemId)
        : P2PMsgMarker(TPENDING_P2P_ACCESS_NOTIF, localUser, itemId)
    {
    }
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
};

class TCliP2PCntrl::AccessRequestMarker : public TCliP2PCntrl::P2PMsgMarker
{
public:
    class Factory;
    AccessRequestMarker() = default;
    AccessRequestMarker(const std::string& localUser, const std::string& itemId)
        : P2PMsgMarker(TPENDING_P2P_ACCESS_REQUEST, localUser, itemId)
    {
    }
};

class TCliP2PCntrl::SendSpaceAddMarker : public TCliP2PCntrl::P2PMsgMarker
{
public:
    class Factory;
    SendSpaceAddMarker() = default;
    SendSpaceAddMarker(const std::string& localUser, const std::string& itemId)
        : P2PMsgMarker(TPENDING_P2P_SPACE_ADD, localUser, itemId)
    {
    }
};

class TCliP2PCntrl::AccessResponseMarker::Factory : public TPendingAction::FactoryTemplate<AccessResponseMarker> {};
class TCliP2PCntrl::AccessNotificationMarker::Factory : public TPendingAction::FactoryTemplate<AccessNotificationMarker> {};
class TCliP2PCntrl::AccessQueryMarker::Factory : public TPendingAction::FactoryTemplate<AccessQueryMarker> {};
class TCliP2PCntrl::AccessRequestMarker::Factory : public TPendingAction::FactoryTemplate<AccessRequestMarker> {};
class TCliP2PCntrl::SendSpaceAddMarker::Factory : public TPendingAction::FactoryTemplate<SendSpaceAddMarker> {};
