/*
 * Turns a state number into the name written to the XML by indexing a fixed table.
 */
#include "xml/tstatefield.h"

#include "log/tassert.h"

const char* TStateField::stateName(int value)
{
    // The position in the table is the state number, so the order must not change: 0 gives
    // "UNREGISTERED" and 19 "INCOMING".
    static const char* const names[STATE_COUNT] = {
        "UNREGISTERED", "SERVER_REGISTRATION", "FIREWALL_ERROR", "REGISTRATION_OR_LOGIN_FAIL",
        "SERVER_SIGNIN", "GETTING_PROFILE_FROM_SERVER", "VALIDATING_REGISTRATION", "RENEW_REGISTRATION",
        "LAUNCHING_CALENDAR", "MANUAL_CALENDAR_LAUNCH", "MANUAL_CALENDAR_LAUNCH", "LAUNCH_CALENDAR_FAILED",
        "INITIALIZING_CALENDAR", "UPGRADE_PROMPT", "DOWNLOAD_PROGRESS", "INSTALL_PROMPT",
        "GETTING_MAIL", "WATING_FOR_CONNECT", "CONNECTED", "INCOMING"};
    if (value >= 0 && value < STATE_COUNT)
        return names[value];
    LOG4CXX_ERROR(getErrorLogger(), "Unknown task state " << value);
    return "Unknown";
}
