#pragma once
#include "tpeerlibrarywebclient.h"
#include "tservicestandin.h"
#include "transport/p2phttpsendfunction.h"

#include <memory>
#include <vector>

// The central web service as the peer library meets it in tests: the
// stand-in over TLS with fixture accounts, and the runtime's web-service
// client signing as the first of them (TPeerLibraryWebClient). Time-outs
// run at half length while it lives, enough for the stand-in on a loaded
// machine.
class TPeerLibraryWebService
{
public:
    explicit TPeerLibraryWebService(const std::vector<TServiceStandIn::Account>& accounts);
    ~TPeerLibraryWebService();
    TPeerLibraryWebService(const TPeerLibraryWebService&) = delete;
    TPeerLibraryWebService& operator=(const TPeerLibraryWebService&) = delete;

    // The stand-in runs and the client started.
    bool ready() const { return _client && _client->ready(); }
    TServiceStandIn& standIn() { return *_standIn; }
    // The requests of the library sign as this account from now on.
    void signAs(const TServiceStandIn::Account& account);

    // For P2PHttpTransportBridge::Create; it must not outlive this object.
    // Answers 1, taking nothing, once the client has been stopped.
    P2PHttpSendFunction hostFunction();
    // Stops the client: the host function then refuses every request.
    void stopClient();

private:
    double _oldScale;
    std::unique_ptr<TServiceStandIn> _standIn;
    std::unique_ptr<TPeerLibraryWebClient> _client;
};
