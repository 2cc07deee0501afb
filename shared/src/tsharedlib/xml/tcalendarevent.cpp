/*
 * Maps busy status values to the one-letter texts written into records.
 */
#include "xml/tcalendarevent.h"

const char* BusyStatusString(int value)
{
    switch (value) {
    case BUSY_BUSY: return "B";
    case BUSY_TENTATIVE: return "T";
    case BUSY_FREE: return "F";
    default: return "";
    }
}
