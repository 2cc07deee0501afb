/*
 * Turns an access level into the text that the records' Enum fields use for it.
 */
#include "link/records/taccesslevel.h"

namespace wexmar {

const char* accessLevelName(int value)
{
    switch (value) {
    case ACCESS_NONE: return "None";
    case ACCESS_ZORBEL_SUGGEST: return "ZorbelSuggest";
    case ACCESS_FREEBUSY: return "FreeBusy";
    default: return "Error";
    }
}

}
