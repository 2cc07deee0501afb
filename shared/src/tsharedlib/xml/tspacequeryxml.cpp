/*
 * Names sort codes by position, so the table must keep the order of SortType: 2 gives
 * "InviteTime", 3 is logged.
 */
#include "xml/tspacequeryxml.h"

#include "log/tassert.h"

const char* GetSortTypeString(int value)
{
    static const char* const names[TSpaceQueryXML::SORT_TYPE_COUNT] = {"CreatedTime", "Status", "InviteTime"};
    if (value >= 0 && value < TSpaceQueryXML::SORT_TYPE_COUNT)
        return names[value];
    LOG4CXX_ERROR(getErrorLogger(), "Unknown GetSortTypeString enum provided " << value);
    return "";
}
