#include "host/load/initialload.h"

namespace wexmar {

std::atomic<bool> initialLoadRunning{false};

// No loader is linked in yet: a load never succeeds.
HResult InitialLoad::InitializeDB(InitialLoadOwner& owner)
{
    LOG4CXX_ERROR(owner.Logger(), "error initing MAPI");
    return E_FAIL_RESULT;
}

}
