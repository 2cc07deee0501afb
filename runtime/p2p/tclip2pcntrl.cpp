#include "p2p/tclip2pcntrl.h"

#include "log/tlogger.h"
#include "p2p/tpipenamecache.h"

void TCliP2PCntrl::sendFreeBusyRequest(const TPipeNameCache& user)
{
    // No transactions yet: the group asks again at the next newer heartbeat.
    LOG4CXX_WARN(getLogger("Zorbel.RT.P2PCTL.CLI"), "no free/busy request sent for " << user.getId());
}
