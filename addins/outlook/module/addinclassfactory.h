#pragma once
#include "platform/comabi.h"

namespace wexmar {

// The class factory of "Addin": one static object whose references hold the
// module.
class AddinClassFactory : public ClassFactory
{
public:
    HResult QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HResult CreateInstance(Unknown* outer, const Guid& iid, void** out) override;
    HResult LockServer(bool lock) override;
};

}
