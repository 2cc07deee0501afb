#pragma once
#include "webservice/tifzorbelserver.h"
#include "webservice/tifzorbelserverbase_transaction.h"
#include "xml/taccessrequest.h"
#include "xml/tcontactlist.h"

#include <functional>
#include <memory>
#include <string>

class TPendingAction;
class TServiceNoticeSender;

// The runtime's one client of the central web service, shared by all
// accounts: it owns the HTTP transports, installs the failure handler and
// defines the transactions the rest of the runtime sends through it.
class TCliZorbelServer : private TXMLInterfaceTransports, public TIfZorbelServer
{
public:
    class NormalFailure;
    class Transaction;
    class Register;
    class Validate;
    class SignIn;
    class GetProfile;
    class Login;
    class RenewRegistration;
    class HelloServer;
    class GetOfflineMsgs;
    class DeleteBuddyMsgs;
    class PostBuddyMessages;
    class QueryUser;
    class WebSvrPendingAction;
    class QueryUserMarker;
    class SendInviteMarker;
    class SpaceUpdateMarker;
    class CheckConflictMarker;
    class CheckSpaceConflicts;
    class CheckEventConflicts;
    class MarkerTransaction;
    class SendInviteTrans;
    class SpaceUpdate;
    class PushUpdate;
    class ConflictUpdate;

    // The service's two base addresses ("http..." and "https..." with the
    // path "/service"); there is no built-in host.
    struct Settings
    {
        std::string plainUrl;
        std::string secureUrl;
        // 1: simulation (everything to the plain address).
        int runtimeMode = 0;
        // ZORBEL_SERVICE_URL and ZORBEL_SERVICE_SECURE_URL win over the
        // "serviceUrl=" and "serviceSecureUrl=" lines of the runtime's
        // settings file; the runtime mode is the runtime's.
        static Settings fromSettings();
    };

    // With HTTP transports of its own ("SVC") on the settings' addresses.
    explicit TCliZorbelServer(const Settings& settings = Settings::fromSettings());
    // Over the given transports (not owned; they outlive the client).
    TCliZorbelServer(const Settings& settings, TTransportRx* receiver, TTransportTx* sender);
    ~TCliZorbelServer() override;

    const Settings& getSettings() const { return _settings; }
    bool isSimulation() const { return _settings.runtimeMode == 1; }
    static std::string getActivationCode();
    static void setActivationCode(const std::string& code);

    // The peer library's own requests, for the first stored account.
    void requestForPeerLibrary(const std::string& type, const TSerialXML::Leaf& request,
                               GenericTransaction::Callback callback, int64_t context,
                               std::shared_ptr<TSerialXML::Leaf> reply);
    // The same for a request whose answer nobody waits for (the shutdown
    // notice): sent at once, not behind the queue, and on while the client
    // stops, until its end gives it up (TServiceNoticeSender).
    void noticeForPeerLibrary(const std::string& type, const TSerialXML::Leaf& request,
                              GenericTransaction::Callback callback, std::shared_ptr<TSerialXML::Leaf> reply);

    // Builds the offline message of a pending action (own ZorbelID, own
    // address); null when the action has none. Set by the peer layer.
    using MessageBuilder = std::function<std::shared_ptr<TXMLDoc>(
        TPendingAction&, const std::string&, const std::string&)>;
    static void setMessageBuilder(MessageBuilder builder);
    static MessageBuilder getMessageBuilder();

    // The content of an invitation's offline message: the access request of
    // the user to the contact (own address, own ZorbelID, method, request).
    // Set by the peer layer; until then the request record itself.
    using AccessRequestBuilder = std::function<std::shared_ptr<TXMLDoc>(
        const std::string&, const std::string&, const std::string&, const TAccessRequest&)>;
    static void setAccessRequestBuilder(AccessRequestBuilder builder);
    static std::shared_ptr<TXMLDoc> buildAccessRequest(const std::string& ownEmail,
                                                       const std::string& ownZorbelId,
                                                       const std::string& method,
                                                       const TAccessRequest& request);

    // The factories of the web-service pending actions, all of group 0, in
    // the order a user context registers them: types 11, 10, 1, 2, 3.
    static void registerPendingActionFactories();

    // The client the failure handler submits retries to.
    static TCliZorbelServer* instance();

    // What the last request found of the service, for the pages; its
    // address is the one requests go to also before the first.
    static TTransportHttpClientSideTx::Reach reach();

protected:
    // The notices under way get their bounded moment first.
    void OnTerminate() override;

private:
    // The library's request signed by the first stored account; null
    // without an account to sign it.
    std::unique_ptr<GenericTransaction> peerLibraryTransaction(const std::string& type,
                                                               const TSerialXML::Leaf& request,
                                                               GenericTransaction::Callback callback,
                                                               int64_t context,
                                                               std::shared_ptr<TSerialXML::Leaf> reply);
    // Its own transports (the receiver leaves HttpMgr with them).
    TCliZorbelServer(const Settings& settings, TXMLInterfaceTransports owned);
    // The constructors' common part: threads, failure handler, hooks.
    void setUpClient();

    Settings _settings;
    std::unique_ptr<NormalFailure> _failure;
    std::unique_ptr<TServiceNoticeSender> _notices;
};

// Turns expired, refused and lost requests into retries and events.
class TCliZorbelServer::NormalFailure : public TIfZorbelServerBase::FailureHandler
{
public:
    explicit NormalFailure(TCliZorbelServer& client) : _client(client) {}
    void retry(const std::string& userId, HttpTransaction& transaction) override;
    void authorizationFailed(const std::string& userId, HttpTransaction& transaction) override;
    void transportFailed(const std::string& userId) override;

private:
    TCliZorbelServer& _client;
};

#include "webservice/tclizorbelserver_transactions.h"
