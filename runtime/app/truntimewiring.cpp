#include "app/truntimewiring.h"

#include "addin/tcliaddin.h"
#include "core/truntimeroot.h"
#include "core/truntimetaskenvironment.h"
#include "p2p/tclip2pcntrl.h"
#include "uisvr/tsvrruntimeui.h"
#include "webservice/tclizorbelserver.h"
#include "webservice/truntimewebservicehost.h"
#include "webservice/ttaskwebserviceclient.h"

TRuntimeWiring::TRuntimeWiring()
{
    TTaskFsm::setEnvironment(std::make_shared<TRuntimeTaskEnvironment>());
    TTaskWebService::install(std::make_shared<TTaskWebServiceClient>());
    TWebServiceHost::install(std::make_shared<TRuntimeWebServiceHost>(
        [](const std::string& userId) { return TRuntimeRoot::instance().getTaskFsm(userId); }));
}

std::shared_ptr<TModule> TRuntimeWiring::makeUiServer()
{
    return std::make_shared<TSvrRuntimeUI>();
}

std::shared_ptr<TModule> TRuntimeWiring::makeWebClient()
{
    return std::make_shared<TCliZorbelServer>();
}

void TRuntimeWiring::registerPendingActionFactories()
{
    TCliP2PCntrl::registerPendingActionFactories();
    TCliAddin::registerPendingActionFactories();
}
