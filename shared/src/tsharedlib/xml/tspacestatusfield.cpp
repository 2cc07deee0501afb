/*
 * Names status codes by position, so a new TSpaceStatus value needs its name at the same index and
 * a larger SPACE_STATUS_COUNT.
 */
#include "xml/tspacestatusfield.h"

#include "log/tassert.h"

const char* SpaceStatusString(int value)
{
    static const char* const names[SPACE_STATUS_COUNT] = {
        "Created", "Partial", "Responded", "Booked", "Problem", "TotalConflict", "Cancelled"};
    if (value >= 0 && value < SPACE_STATUS_COUNT)
        return names[value];
    LOG4CXX_ERROR(getErrorLogger(), "Unknown SpaceStatusString enum provided " << value);
    return "";
}
