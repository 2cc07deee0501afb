// A feature library for the tests: adds one module to each list it is given.
#include "base/tmodulelist.h"

#include <memory>

namespace {
class FeatureModule : public TModule
{
public:
    explicit FeatureModule(const char* name) : TModule(name) {}

protected:
    bool OnInitialize() override { return true; }
    bool OnStart() override { return true; }
    void OnStop() override {}
    void OnTerminate() override {}
};
}

extern "C" void LoadSystemModules(TModuleList& list)
{
    list.add(std::make_shared<FeatureModule>("FeatureSystem"));
}

extern "C" void LoadUserModules(TModuleList& list)
{
    list.add(std::make_shared<FeatureModule>("FeatureUser"));
}
