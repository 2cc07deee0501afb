/*
 * Builds the loopback addresses of the UI pages in steps, origin, then versioned folder, then page
 * name, and ties the interface to two transports it owns.
 */
#include "uisvr/tcliruntimeui.h"

#include "common/tversion.h"

TCliRuntimeUI::TCliRuntimeUI()
    : TCliRuntimeUI(std::unique_ptr<TTransportRx>(createRxTransport(IF_CLIENT)),
                    std::unique_ptr<TTransportTx>(createTxTransport(IF_CLIENT)))
{
}

// The base is initialised before the members, so get() reads both pointers before they are moved
// from.
TCliRuntimeUI::TCliRuntimeUI(std::unique_ptr<TTransportRx> receiver, std::unique_ptr<TTransportTx> sender)
    : TIfRuntimeUI("RuntimeUI", receiver.get(), sender.get()), _receiver(std::move(receiver)),
      _sender(std::move(sender))
{
}

TCliRuntimeUI::~TCliRuntimeUI()
{
    // Must come here: _receiver and _sender are destroyed before the base class, which holds plain
    // pointers to them.
    Stop();
}

std::string TCliRuntimeUI::originOf(uint16_t port)
{
    return "http://127.0.0.1:" + std::to_string(port);
}

std::string TCliRuntimeUI::getOrigin()
{
    // The server listens on the offset port: a page address without the
    // offset would reach another runtime.
    return originOf(uiPort());
}

std::string TCliRuntimeUI::getBaseUrl()
{
    return getOrigin() + "/TFile" + TVersion().getUiVersion() + "/";
}

std::string TCliRuntimeUI::getIndexPage()
{
    return getBaseUrl() + "index.htm";
}

std::string TCliRuntimeUI::getSigninPage()
{
    return getBaseUrl() + "signin.htm";
}

std::string TCliRuntimeUI::getSplashPage()
{
    return getBaseUrl() + "splash.htm";
}
