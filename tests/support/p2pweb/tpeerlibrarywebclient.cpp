#include "tpeerlibrarywebclient.h"

#include "p2p/p2phttphandler.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "webservice/tclizorbelserver.h"

TPeerLibraryWebClient::TPeerLibraryWebClient(int standInPort, const TServiceStandIn::Account& account)
    : _host(std::make_shared<TFixtureAccountHost>(account.zorbelId, account.pwd))
{
    TTransportHttpClientSideTx::setCaFile(TServiceStandIn::caFile());
    TWebServiceHost::install(_host);
    TCliZorbelServer::Settings settings;
    const std::string address = "://127.0.0.1:" + std::to_string(standInPort);
    settings.secureUrl = "https" + address + "/service";
    settings.plainUrl = "http" + address + "/plain";
    _client.reset(new TCliZorbelServer(settings));
    // On failure _client stays set but is not started, and ready() keeps answering false.
    if (!_client->Initialize())
        return;
    _client->Start();
    _ready = true;
}

TPeerLibraryWebClient::~TPeerLibraryWebClient()
{
    // The client ends while the account host is still installed, so it never runs without one.
    stop();
    TWebServiceHost::install(nullptr);
}

void TPeerLibraryWebClient::signAs(const TServiceStandIn::Account& account)
{
    _host->signAs(account.zorbelId, account.pwd);
}

void TPeerLibraryWebClient::stop()
{
    if (_client) {
        _client->Stop();
        _client.reset();
    }
}

P2PHttpSendFunction TPeerLibraryWebClient::hostFunction()
{
    // The function holds a bare this, hence the limit on its lifetime. Its second argument is not
    // passed on.
    return [this](const std::string& command, const std::string&, const TSerialXML::Leaf* body,
                  P2PHttpReplyFunction replyFunction,
                  std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                  std::shared_ptr<TSerialXML::Leaf>* reply) {
        return send(command, body, replyFunction, callback, reply);
    };
}

int TPeerLibraryWebClient::send(const std::string& command, const TSerialXML::Leaf* body,
                                P2PHttpReplyFunction replyFunction,
                                std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                                std::shared_ptr<TSerialXML::Leaf>* reply)
{
    // Without an installed host the request is refused before the handler is reached. After stop()
    // the host is still installed, so the handler gets a null client.
    if (!TWebServiceHost::get())
        return 1;
    return p2pHttpHandlerVia(_client.get(), command, body, replyFunction, callback, reply);
}
