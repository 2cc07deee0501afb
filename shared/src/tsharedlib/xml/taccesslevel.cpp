/*
 * Maps access level numbers to fixed strings that callers must not free.
 */
#include "xml/taccesslevel.h"

const char* AccessLevelString(int value)
{
    switch (value) {
    case ACCESS_NONE: return "None";
    case ACCESS_FREEBUSY: return "FreeBusy";
    default: return "Error";
    }
}
