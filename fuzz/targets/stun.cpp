// The STUN message decoder on one datagram.
#include "fuzzsupport.h"

#include "stun/stunmessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    StunMessageFields fields;
    ParseStunMessage(data, size, fields, size > 0 && (data[0] & 0x80));
    return 0;
}
