/*
 * Converts between the whole seconds a time field holds and the microseconds of TTimestamp, which
 * also parses and formats the text.
 */
#include "xml/tserialxml_dateandtime.h"

#include "xml/tserialxml_int32.h"

namespace TSerialXML {

namespace {
const int64_t USEC_PER_SEC = 1000000;
}

void DateAndTime::fromXML(xmlNodePtr node)
{
    std::string text;
    if (!nodeText(node, text)) {
        Element::set(0);
        return;
    }
    set(TTimestamp(text, _format));
}

void DateAndTime::appendText(std::string& out) const
{
    out += TTimestamp(static_cast<apr_time_t>(_value) * USEC_PER_SEC).toString(_format);
}

void DateAndTime::set(const TTimestamp& time)
{
    // Integer division truncates toward zero: 1999999 microseconds give 1 second, -1 gives 0.
    Element::set(Int32::clamp(time.getTime() / USEC_PER_SEC));
}

TTimestamp DateAndTime::get() const
{
    return TTimestamp(static_cast<apr_time_t>(_value) * USEC_PER_SEC);
}

}
