/*
 * Names the request states; UNKNOWN has no case, as the default covers it.
 */
#include "link/records/tsentrequeststatus.h"

namespace wexmar {

const char* TSentRequestStatus::stateName(int value)
{
    switch (value) {
    case SENDING: return "SENDING";
    case REQUEST_SENT: return "REQUEST_SENT";
    default: return "Unknown";
    }
}

}
