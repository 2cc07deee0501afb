#include "app/truntimewiring.h"

#include "addin/tcliaddin.h"
#include "p2p/tclip2pcntrl.h"
#include "uisvr/tsvrruntimeui.h"

std::shared_ptr<TModule> TRuntimeWiring::makeUiServer()
{
    return std::make_shared<TSvrRuntimeUI>();
}

void TRuntimeWiring::registerPendingActionFactories()
{
    TCliP2PCntrl::registerPendingActionFactories();
    TCliAddin::registerPendingActionFactories();
}
