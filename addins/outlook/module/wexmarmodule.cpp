#include "module/wexmarmodule.h"

#include "module/addinclassfactory.h"
#include "module/wexmarids.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace wexmar {

std::atomic<long> WexmarModule::_locks{0};

void WexmarModule::Lock()
{
    ++_locks;
}

void WexmarModule::Unlock()
{
    --_locks;
}

long WexmarModule::LockCount()
{
    return _locks.load();
}

HResult WexmarModule::CanUnloadNow()
{
    return _locks.load() == 0 ? S_OK_RESULT : S_FALSE_RESULT;
}

HResult WexmarModule::GetClassObject(const Guid* clsid, const Guid* iid, void** out)
{
    if (!out)
        return E_POINTER_RESULT;
    *out = nullptr;
    if (!clsid || !iid)
        return E_POINTER_RESULT;
    if (*clsid != ids::CLSID_Addin)
        return CLASS_E_CLASSNOTAVAILABLE_RESULT;
    // Made at first use; static initialisation is thread-safe.
    static AddinClassFactory factory;
    return factory.QueryInterface(*iid, out);
}

std::string WexmarModule::Path()
{
    // The file is found by an address inside it: the name the loader was
    // given may have been a descriptor's, gone by now.
    const auto here = reinterpret_cast<uintptr_t>(&WexmarModule::Path);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) != 2 || here < from || here >= to)
            continue;
        const std::string::size_type slash = line.find('/');
        return slash == std::string::npos ? std::string() : line.substr(slash);
    }
    return std::string();
}

}
