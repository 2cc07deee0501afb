/*
 * Turns a history type number into its name by table lookup, with a range check first.
 */
#include "xml/thistoryxml.h"

#include "log/tassert.h"

const char* GetHistoryTypeString(int value)
{
    // Indexed by THistoryType value, so the order must follow the enum: 2 gives
    // "AccessRequestSent".
    static const char* const names[HISTORY_TYPE_COUNT] = {
        "RemoteAccessChange", "LocalAccessChange", "AccessRequestSent", "AccessRequestReceived",
        "AccessResponseSent", "AccessResponseReceived", "SpaceResponseReceived"};
    if (value >= 0 && value < HISTORY_TYPE_COUNT)
        return names[value];
    LOG4CXX_ERROR(getErrorLogger(), "Unknown GetHistoryTypeString enum provided " << value);
    return "";
}
