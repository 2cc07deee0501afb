/*
 * Loads a feature library at construction and finds its two entry points on demand, remembering
 * each answer.
 */
#include "core/loadabledll.h"

LoadableDLL::LoadableDLL(const std::string& path) : PDLL(path)
{
    acquire();
}

LoadableDLL::LoadModules LoadableDLL::resolve(const char* name, bool& looked, LoadModules& kept)
{
    // The flag, not the pointer, marks a finished lookup, so a missing export is remembered as
    // null and not searched for again.
    if (!looked) {
        looked = true;
        kept = reinterpret_cast<LoadModules>(symbol(name));
    }
    return kept;
}

LoadableDLL::LoadModules LoadableDLL::getLoadSystemModules()
{
    return resolve("LoadSystemModules", _systemLooked, _system);
}

LoadableDLL::LoadModules LoadableDLL::getLoadUserModules()
{
    return resolve("LoadUserModules", _userLooked, _user);
}
