#include "tpeerlibrarywebservice.h"

#include "base/ttimings.h"
#include "p2p/p2phttphandler.h"
#include "tdatafolderenvironment.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "webservice/tclizorbelserver.h"

TPeerLibraryWebService::TPeerLibraryWebService(const std::vector<TServiceStandIn::Account>& accounts)
    : _oldScale(TTimings::scale())
{
    testDataRoot();
    TTimings::setScale(0.5);
    TTransportHttpClientSideTx::setCaFile(TServiceStandIn::caFile());
    _standIn.reset(new TServiceStandIn(true, accounts));
    if (accounts.empty() || !_standIn->running())
        return;
    _host = std::make_shared<TFixtureAccountHost>(accounts[0].zorbelId, accounts[0].pwd);
    TWebServiceHost::install(_host);
    TCliZorbelServer::Settings settings;
    settings.secureUrl = _standIn->baseUrl();
    settings.plainUrl = "http://127.0.0.1:" + std::to_string(_standIn->port()) + "/plain";
    _client.reset(new TCliZorbelServer(settings));
    if (!_client->Initialize())
        return;
    _client->Start();
    _ready = true;
}

TPeerLibraryWebService::~TPeerLibraryWebService()
{
    stopClient();
    if (_host)
        TWebServiceHost::install(nullptr);
    _standIn.reset();
    TTimings::setScale(_oldScale);
}

void TPeerLibraryWebService::signAs(const TServiceStandIn::Account& account)
{
    if (_host)
        _host->signAs(account.zorbelId, account.pwd);
}

void TPeerLibraryWebService::stopClient()
{
    if (_client) {
        _client->Stop();
        _client.reset();
    }
}

P2PHttpSendFunction TPeerLibraryWebService::hostFunction()
{
    return [this](const std::string& command, const std::string&, const TSerialXML::Leaf* body,
                  P2PHttpReplyFunction replyFunction,
                  std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                  std::shared_ptr<TSerialXML::Leaf>* reply) {
        return send(command, body, replyFunction, callback, reply);
    };
}

int TPeerLibraryWebService::send(const std::string& command, const TSerialXML::Leaf* body,
                                 P2PHttpReplyFunction replyFunction,
                                 std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                                 std::shared_ptr<TSerialXML::Leaf>* reply)
{
    if (!TWebServiceHost::get())
        return 1;
    return p2pHttpHandlerVia(_client.get(), command, body, replyFunction, callback, reply);
}
