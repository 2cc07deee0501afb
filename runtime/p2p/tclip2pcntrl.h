#pragma once
#include "p2p/tifp2pcntrl.h"
#include "p2p/tpipenamecache.h"

#include <memory>
#include <string>

class TP2P;
class TTransport;

// The channel of one local user to one other network user: it sends
// control-plane requests to that user's peers and takes their responses on
// the local user's shared user-pipe receiver, one transaction at a time.
// What must reach the other user is stored first as a marker (a pending
// action) and sent by a guaranteed transaction that re-sends it and, when the
// peer stays silent, posts it as an offline message through the central
// service.
class TCliP2PCntrl : public TIfP2PCntrl
{
public:
    class P2PMsgMarker;
    class AccessResponseMarker;
    class AccessNotificationMarker;
    class AccessQueryMarker;
    class AccessRequestMarker;
    class SendSpaceAddMarker;
    class CntrlPlaneTransaction;
    class FreeBusyFileTransaction;
    class GuaranteedCntrlTransaction;

    // The binding outlives the channel; receiver is the local user's user-pipe
    // receiver, shared with the user's other channels and its server, and
    // outlives the channel too. The sender goes to the peer's user pipe.
    TCliP2PCntrl(TP2P& binding, const std::string& localUserId, const TPipeNameCache& own,
                 const TPipeNameCache& peer, TTransportRx* receiver, std::shared_ptr<TTransport> sender);
    ~TCliP2PCntrl() override;

    // Queues a request for the free/busy of the wanted user; its answer
    // replaces the local user's copy.
    void sendFreeBusyRequest(const TPipeNameCache& wanted);
    // Sends a response to the peer at once, outside any transaction.
    void sendReply(std::unique_ptr<TCommandMsgBase> response);

    std::string getLocalZid() const { return _own.getId(); }
    std::string getRemoteZid() const { return _peer.getId(); }
    std::string getLocalUserId() const { return _localUserId; }
    std::string getLocalEmail() const;
    TP2P& binding() const { return _binding; }
    // "Zorbel.RT.P2PCTL.CLI", shared by the channels, their transactions and the markers.
    static const TLoggerPtr& cliLogger();

    // Registers the factories of the peer actions, all of group 0, in the
    // order a user context registers them: types 5, 4, 7, 6, 8.
    static void registerPendingActionFactories();
    // Lets the web-service client build the offline messages of the peer
    // actions and the access request of an invitation.
    static void installMessageBuilders();

    // The peer stayed silent: all of the local user's markers for it go to
    // the central service as offline messages.
    virtual void postOfflineMessages();

protected:
    // Stops the client only: the receiver belongs to the user's other
    // channels and its server as well.
    void OnStop() override;

private:
    TP2P& _binding;
    const std::string _localUserId;
    TPipeNameCache _own;
    TPipeNameCache _peer;
    // Kept here: the interface's base only borrows it.
    std::shared_ptr<TTransport> _sender;
};
