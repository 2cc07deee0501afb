#pragma once
#include "base/tmodule.h"

#include <memory>
#include <vector>

// Modules in the order they were added: initialise and start run forwards,
// stop and terminate backwards. The list owns its modules.
class TModuleList
{
public:
    void add(const std::shared_ptr<TModule>& module) { _modules.push_back(module); }
    // Stops at the first module that fails; the ones after it stay untouched.
    bool initializeAll();
    void startAll();
    void stopAll();
    void terminateAll();
    void deleteAll() { _modules.clear(); }
    size_t size() const { return _modules.size(); }

private:
    std::vector<std::shared_ptr<TModule>> _modules;
};
