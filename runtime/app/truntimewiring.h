#pragma once
#include "core/truntimeseams.h"

// The program's wiring of the runtime root to the subsystems built so far:
// the browser interface server and the pending-action factories of the peer
// and add-in markers. The rest keeps the root's stand-ins.
class TRuntimeWiring : public TRuntimeSeams
{
public:
    std::shared_ptr<TModule> makeUiServer() override;
    void registerPendingActionFactories() override;
};
