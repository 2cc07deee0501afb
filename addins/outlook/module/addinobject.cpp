#include "module/addinobject.h"

#include "addin/caddin.h"
#include "module/wexmarmodule.h"

namespace wexmar {

namespace {
// The add-in object as the library serves it: while it lives, the library
// stays loaded.
class ModuleAddin final : public CAddin
{
public:
    ModuleAddin() { WexmarModule::Lock(); }

private:
    ~ModuleAddin() override { WexmarModule::Unlock(); }
};
}

Extensibility* CreateAddinObject()
{
    // The object owns itself through its references.
    return new ModuleAddin();
}

}
