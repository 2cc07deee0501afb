/*
 * Names response codes by position, so the table must follow TSpaceResponse: 4 gives
 * "MeetingCreated", while -1 or 6 is logged.
 */
#include "xml/tspaceresponsexml.h"

#include "log/tassert.h"

const char* SpaceResponseString(int value)
{
    static const char* const names[SPACE_RESPONSE_COUNT] = {
        "NotResponded", "Responded", "MeetWithoutMe", "NoSuitableTime", "MeetingCreated", "Cancelled"};
    if (value >= 0 && value < SPACE_RESPONSE_COUNT)
        return names[value];
    LOG4CXX_ERROR(getErrorLogger(), "Unknown SpaceResponseString enum provided " << value);
    return "";
}
