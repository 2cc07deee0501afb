/*
 * Maps sort types to the names that sortBy writes and matches on reading.
 */
#include "xml/tsearchcontactfilterxml.h"

const char* TSearchContactFilterXML::ContactSortTypeString(int value)
{
    switch (value) {
    case DEFAULT: return "Default";
    case NAME: return "Name";
    case STATUS: return "Status";
    default: return "";
    }
}
