/*
 * Builds an answer that counts as successful until setStatus changes it.
 */
#include "link/command/tresponse.h"

#include "link/base/tstatus.h"

namespace wexmar {

TResponse::TResponse()
{
    addNode("/TMsg", "TRes");
    setStatus(STATUS_OK, 0);
}

}
