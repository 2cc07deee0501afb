#include "app/truntimewiring.h"

#include "addin/tcliaddin.h"
#include "common/truntimesettings.h"
#include "platform/tconnectionstate.h"
#include "core/truntimeroot.h"
#include "p2p/tclip2pcntrl.h"
#include "p2p/tfreebusyfile.h"
#include "p2p/tp2p.h"
#include "p2p/tp2ptaskenvironment.h"
#include "uisvr/tsvrruntimeui.h"
#include "webservice/tclizorbelserver.h"
#include "webservice/truntimewebservicehost.h"
#include "webservice/ttaskwebserviceclient.h"
#include "webservice/twebuserqueryservice.h"

TRuntimeWiring::TRuntimeWiring()
{
    // "1" or "2" forces the network answer, for machines whose interfaces do
    // not tell the truth (and tests that run on the loopback alone).
    const std::string forced = TRuntimeSettings::value("connectionState", "ZORBEL_CONNECTION_STATE");
    if (forced == "1")
        TConnectionState::setOverride(TConnectionState::AlwaysConnected);
    else if (forced == "2")
        TConnectionState::setOverride(TConnectionState::NeverConnected);
    TTaskFsm::setEnvironment(std::make_shared<TP2PTaskEnvironment>());
    TTaskWebService::install(std::make_shared<TTaskWebServiceClient>());
    TWebServiceHost::install(std::make_shared<TRuntimeWebServiceHost>(
        [](const std::string& userId) { return TRuntimeRoot::instance().getTaskFsm(userId); }));
    TUserQueryService::install(std::make_shared<TWebUserQueryService>());
    TCliP2PCntrl::installMessageBuilders();
}

// The binding is process-wide and outlives the root's module list.
std::shared_ptr<TModule> TRuntimeWiring::makePeerBinding()
{
    return std::shared_ptr<TModule>(&TP2P::instance(), [](TModule*) {});
}

std::shared_ptr<TModule> TRuntimeWiring::makeUiServer()
{
    return std::make_shared<TSvrRuntimeUI>();
}

std::shared_ptr<TModule> TRuntimeWiring::makeWebClient()
{
    return std::make_shared<TCliZorbelServer>();
}

// The registry's maps take their own lock, so a context made on demand may
// register again while other users' threads re-create actions.
void TRuntimeWiring::registerPendingActionFactories()
{
    TCliZorbelServer::registerPendingActionFactories();
    TCliP2PCntrl::registerPendingActionFactories();
    TCliAddin::registerPendingActionFactories();
}

std::string TRuntimeWiring::getLocalPeerIdText()
{
    return TP2P::instance().getLocalPeerIdText();
}

std::string TRuntimeWiring::freeBusyUrl(const std::string& userId)
{
    return TFreeBusyFile(userId).getUrl();
}

bool TRuntimeWiring::peerHasLocalUser(const std::string& userId)
{
    return TP2P::instance().hasLocalUser(userId);
}
