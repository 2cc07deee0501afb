#pragma once
#include "host/load/initialloadowner.h"
#include "platform/mailtypes.h"

#include <atomic>

namespace wexmar {

// Set while the initial load runs: the Calendar and Contacts folder sinks
// drop item changes meanwhile. Cleared on every way out of the load.
extern std::atomic<bool> initialLoadRunning;

// The initial load of calendar and contacts: reads both default folders
// whole, sends their events and contacts to the runtime in batches with
// progress, then installs the folder sinks and stamps "LastAudit".
class InitialLoad
{
public:
    // S_OK_RESULT when everything was sent, E_FAIL_RESULT otherwise. On the
    // mail client's thread; the add-in object's InitializeDB calls it.
    static HResult InitializeDB(InitialLoadOwner& owner);
};

}
