#pragma once
#include "tfixtureaccounthost.h"
#include "tservicestandin.h"
#include "transport/p2phttpsendfunction.h"

#include <memory>
#include <vector>

class TCliZorbelServer;

// The central web service as the peer library meets it in tests: the
// stand-in over TLS with fixture accounts, the runtime's web-service client
// signing as the first of them, and the HTTP function the runtime registers
// with the library, which hands each request to the client's
// requestForPeerLibrary. Installs its account host process-wide while it
// lives; time-outs run at half length, enough for the stand-in on a loaded
// machine.
class TPeerLibraryWebService
{
public:
    explicit TPeerLibraryWebService(const std::vector<TServiceStandIn::Account>& accounts);
    ~TPeerLibraryWebService();
    TPeerLibraryWebService(const TPeerLibraryWebService&) = delete;
    TPeerLibraryWebService& operator=(const TPeerLibraryWebService&) = delete;

    // The stand-in runs and the client started.
    bool ready() const { return _ready; }
    TServiceStandIn& standIn() { return *_standIn; }
    // The requests of the library sign as this account from now on.
    void signAs(const TServiceStandIn::Account& account);

    // For P2PHttpTransportBridge::Create; it must not outlive this object.
    // Answers 1, taking nothing, once the client has been stopped.
    P2PHttpSendFunction hostFunction();
    // Stops the client: the host function then refuses every request.
    void stopClient();

private:
    int send(const std::string& command, const TSerialXML::Leaf* body, P2PHttpReplyFunction replyFunction,
             std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
             std::shared_ptr<TSerialXML::Leaf>* reply);

    double _oldScale;
    std::unique_ptr<TServiceStandIn> _standIn;
    std::shared_ptr<TFixtureAccountHost> _host;
    std::unique_ptr<TCliZorbelServer> _client;
    bool _ready = false;
};
