/*
 * Looks a state up by its position in a table, so the order of the names is the numbering: 0 is
 * UNREGISTERED, 11 is INCOMING.
 */
#include "link/records/tstatefield.h"

namespace wexmar {

const char* TStateField::stateName(int value)
{
    static const char* const names[STATE_COUNT] = {
        "UNREGISTERED", "SERVER_REGISTRATION", "FIREWALL_ERROR",
        "TTASK_SERVER_REGISTRATION_OR_LOGIN_FAIL", "VALIDATEING_REGISTRATION", "SERVER_LOGIN_EXISTING",
        "RENEW_REGISTRATION", "GETTING_MAIL", "WATING_FOR_CONNECT", "PAUSE_AFTER_CONNECT", "CONNECTED",
        "INCOMING"};
    // The range test comes before the indexing; 12 already yields "UNK".
    return value >= 0 && value < STATE_COUNT ? names[value] : "UNK";
}

}
