#pragma once
#include "platform/comabi.h"

#include <atomic>
#include <string>

namespace wexmar {

// The library's module: its lock count (live objects, references to the
// class factory and server locks) and the class objects it serves.
class WexmarModule
{
public:
    static void Lock();
    static void Unlock();
    static long LockCount();

    // S_OK when nothing holds the module, else S_FALSE.
    static HResult CanUnloadNow();
    static HResult GetClassObject(const Guid* clsid, const Guid* iid, void** out);

    // The full path of the library's file as it is mapped; "" when unknown.
    static std::string Path();

private:
    static std::atomic<long> _locks;
};

}
