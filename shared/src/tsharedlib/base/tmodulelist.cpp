/*
 * Runs the lifecycle steps over the list, backwards for stop and terminate, so that a module goes
 * before those added ahead of it.
 */
#include "base/tmodulelist.h"

bool TModuleList::initializeAll()
{
    // Modules initialised before a failure stay so; terminateAll still reaches them.
    for (auto& module : _modules)
        if (!module->Initialize())
            return false;
    return true;
}

void TModuleList::startAll()
{
    for (auto& module : _modules)
        module->Start();
}

void TModuleList::stopAll()
{
    for (auto it = _modules.rbegin(); it != _modules.rend(); ++it)
        (*it)->Stop();
}

void TModuleList::terminateAll()
{
    for (auto it = _modules.rbegin(); it != _modules.rend(); ++it)
        (*it)->Terminate();
}
