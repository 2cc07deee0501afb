/*
 * Maps each event type to its XML text and answers stray values with an empty string.
 */
#include "link/records/tcalendarevent.h"

namespace wexmar {

const char* TCalendarEvent::typeName(int value)
{
    switch (value) {
    case FB: return "FB";
    case NOINFO: return "NOINFO";
    case ZSUGGEST: return "ZSUGGEST";
    case DETAIL: return "DETAIL";
    default: return "";
    }
}

}
