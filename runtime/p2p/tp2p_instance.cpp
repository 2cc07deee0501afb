#include "p2p/tp2p.h"

#include "common/truntimesettings.h"
#include "core/truntimeroot.h"
#include "p2p/p2phttphandler.h"

TP2P& TP2P::instance()
{
    // Never deleted: transports and threads of the library may still call
    // it while the process ends.
    static TP2P* binding = [] {
        Config config;
        config.databases = [] { return &TRuntimeRoot::instance().getDatabaseMgr(); };
        config.httpFunction = p2pHttpHandler;
        config.runtimeMode = TRuntimeSettings::runtimeMode();
        config.settings = TP2PSettings::fromSettings();
        return new TP2P(std::move(config));
    }();
    return *binding;
}
