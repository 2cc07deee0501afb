#pragma once
#include "base/tmodulelist.h"
#include "core/pdll.h"

// A feature library: loaded at construction, with the exports
// "LoadSystemModules" and "LoadUserModules" (each taking a module list it may
// append to), each looked up once.
class LoadableDLL : public PDLL
{
public:
    using LoadModules = void (*)(TModuleList&);

    explicit LoadableDLL(const std::string& path);

    // Null when the library did not load or lacks the export.
    LoadModules getLoadSystemModules();
    LoadModules getLoadUserModules();

private:
    LoadModules resolve(const char* name, bool& looked, LoadModules& kept);

    bool _systemLooked = false;
    bool _userLooked = false;
    LoadModules _system = nullptr;
    LoadModules _user = nullptr;
};
