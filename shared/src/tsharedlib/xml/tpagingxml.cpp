/*
 * Splits the held text at "-" and accepts it only as an ascending range.
 */
#include "xml/tpagingxml.h"

#include "log/tsplitstring.h"
#include "xml/tserialxml_int32.h"

#include <vector>

bool TPagingXML::getRange(int& first, int& second) const
{
    std::vector<std::string> pieces;
    splitString(get(), pieces, "-");
    if (pieces.size() < 2)
        return false;
    const int from = TSerialXML::Int32::parse(pieces[0]);
    const int to = TSerialXML::Int32::parse(pieces[1]);
    // "5-5" is refused as empty; a refusal leaves both outputs untouched.
    if (from < 0 || from >= to)
        return false;
    first = from;
    second = to;
    return true;
}
