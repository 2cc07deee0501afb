// The library's entry points: the four exports, and what runs when the
// library is loaded and unloaded. Nothing else leaves the library (the
// linker's version script hides the rest).
#include "host/productfolder.h"
#include "module/comregistration.h"
#include "module/crashfilter.h"
#include "module/wexmarmodule.h"

using namespace wexmar;

namespace {
__attribute__((constructor)) void onLoad()
{
    CrashFilter::Install(ProductFolder::path(true));
}

__attribute__((destructor)) void onUnload()
{
    CrashFilter::Restore();
}
}

extern "C" {

__attribute__((visibility("default"))) HResult DllCanUnloadNow()
{
    return WexmarModule::CanUnloadNow();
}

__attribute__((visibility("default"))) HResult DllGetClassObject(const Guid* clsid, const Guid* iid, void** out)
{
    return WexmarModule::GetClassObject(clsid, iid, out);
}

__attribute__((visibility("default"))) HResult DllRegisterServer()
{
    return ComRegistration::Register(WexmarModule::Path());
}

__attribute__((visibility("default"))) HResult DllUnregisterServer()
{
    return ComRegistration::Unregister();
}
}
