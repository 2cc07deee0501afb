#include "tpeerlibrarywebservice.h"

#include "base/ttimings.h"
#include "tdatafolderenvironment.h"

TPeerLibraryWebService::TPeerLibraryWebService(const std::vector<TServiceStandIn::Account>& accounts)
    : _oldScale(TTimings::scale())
{
    testDataRoot();
    TTimings::setScale(0.5);
    _standIn.reset(new TServiceStandIn(true, accounts));
    // The client needs a first account and a live port; without them _client stays null and
    // ready() is false.
    if (accounts.empty() || !_standIn->running())
        return;
    _client.reset(new TPeerLibraryWebClient(_standIn->port(), accounts[0]));
}

TPeerLibraryWebService::~TPeerLibraryWebService()
{
    // Explicit resets, so that both are gone before the old time scale returns.
    _client.reset();
    _standIn.reset();
    TTimings::setScale(_oldScale);
}

void TPeerLibraryWebService::signAs(const TServiceStandIn::Account& account)
{
    if (_client)
        _client->signAs(account);
}

void TPeerLibraryWebService::stopClient()
{
    if (_client)
        _client->stop();
}

P2PHttpSendFunction TPeerLibraryWebService::hostFunction()
{
    if (_client)
        return _client->hostFunction();
    return [](const std::string&, const std::string&, const TSerialXML::Leaf*, P2PHttpReplyFunction,
              std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>*, std::shared_ptr<TSerialXML::Leaf>*) {
        return 1;
    };
}
