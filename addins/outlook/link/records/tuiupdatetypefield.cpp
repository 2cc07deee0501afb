/*
 * Gives the text for each interface update type and an empty string for stray values.
 */
#include "link/records/tuiupdatetypefield.h"

namespace wexmar {

const char* TUIUpdateTypeField::typeName(int value)
{
    switch (value) {
    case BUDDY_STATUS: return "BUDDY_STATUS";
    case INCOMING_REQUESTS: return "INCOMING_REQUESTS";
    case FEATURES: return "FEATURES";
    default: return "";
    }
}

}
