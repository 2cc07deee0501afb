/*
 * Hands out the class factory and makes add-in objects, with no reference count of its own. AddRef
 * and LockServer(true) both take the module's lock, so each needs its matching Release or
 * LockServer(false) before the library can go.
 */
#include "module/addinclassfactory.h"

#include "module/addinobject.h"
#include "module/wexmarmodule.h"

namespace wexmar {

HResult AddinClassFactory::QueryInterface(const Guid& iid, void** out)
{
    if (!out)
        return E_POINTER_RESULT;
    if (iid != IID_Unknown && iid != IID_ClassFactory) {
        *out = nullptr;
        return E_NOINTERFACE_RESULT;
    }
    AddRef();
    *out = static_cast<ClassFactory*>(this);
    return S_OK_RESULT;
}

uint32_t AddinClassFactory::AddRef()
{
    WexmarModule::Lock();
    return 2;
}

uint32_t AddinClassFactory::Release()
{
    WexmarModule::Unlock();
    return 1;
}

HResult AddinClassFactory::CreateInstance(Unknown* outer, const Guid& iid, void** out)
{
    if (!out)
        return E_POINTER_RESULT;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION_RESULT;
    Extensibility* object = CreateAddinObject();
    if (!object)
        return E_FAIL_RESULT;
    // QueryInterface takes the caller's reference. Releasing the creation reference then leaves
    // the caller as owner, or destroys the object when the interface is refused.
    const HResult result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

HResult AddinClassFactory::LockServer(bool lock)
{
    if (lock)
        WexmarModule::Lock();
    else
        WexmarModule::Unlock();
    return S_OK_RESULT;
}

}
