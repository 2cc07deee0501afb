/*
 * Names the request states; an unmatched text is held as 2 and written "Unknown".
 */
#include "xml/tsentrequeststatus.h"

const char* TSentRequestStatus::SentRequestStateString(int value)
{
    switch (value) {
    case NONE: return "NONE";
    case SENDING: return "SENDING";
    default: return "Unknown";
    }
}
