#pragma once
#include "xml/tserialxml_int32.h"

namespace wexmar {
namespace TSerialXML {

// A time as whole seconds since 1970-01-01 00:00 UTC in plain decimal, the
// runtime's seconds form. An element without text leaves the value.
class DateAndTime : public ::TSerialXML::Int32
{
public:
    using ::TSerialXML::Int32::Int32;
};

}
}
