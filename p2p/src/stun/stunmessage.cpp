/*
 * Turns STUN datagrams into a StunMessageFields struct and back. Parsing checks the header against
 * the datagram size, then walks the type, length and value attributes and stops at the first
 * invalid one, leaving in the struct what was decoded so far. Encoding appends the present
 * attributes in a fixed order through a Writer and fills in the header's length once the total is
 * known. Numbers travel most significant byte first in both directions, while the struct holds
 * them in host order.
 */
#include "stun/stunmessage.h"

#include "stun/stunrandom.h"
#include "stun/stuntrace.h"

#include "log/p2plog.h"

#include <algorithm>
#include <cstring>

namespace {
enum AttributeType : uint16_t {
    MappedAddress = 0x0001,
    ResponseAddress = 0x0002,
    ChangeRequest = 0x0003,
    SourceAddress = 0x0004,
    ChangedAddress = 0x0005,
    Username = 0x0006,
    Password = 0x0007,
    MessageIntegrity = 0x0008,
    ErrorCode = 0x0009,
    UnknownAttributes = 0x000A,
    ReflectedFrom = 0x000B,
    XorOnly = 0x0021,
    XorMappedAddress = 0x8020,
    Server = 0x8022,
    SecondaryAddress = 0x8050,
};

const size_t kErrorCodeMaxSize = 261;
const size_t kUnknownAttributesMaxSize = 16;

// Works byte by byte, so neither the host's byte order nor the alignment of the pointer matters:
// bytes 01 11 give 0x0111. The caller must have checked that two bytes are there.
uint16_t read16(const uint8_t* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

uint32_t read32(const uint8_t* at)
{
    // The casts come before the shifts because a byte of 0x80 or more, promoted to a signed int,
    // would not fit when shifted by 24.
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
}

bool parseAddress(const uint8_t* value, size_t size, StunAddressAttribute& out, const char* name, bool verbose)
{
    if (size != 8) {
        P2PLog(StunTrace::StunLogger(), 0, "hdrLen wrong for Address");
        return false;
    }
    const int family = value[1];
    if (family == 2) {
        P2PLog(StunTrace::StunLogger(), 0, "ipv6 not supported");
        return false;
    }
    if (family != 1) {
        P2PLog(StunTrace::StunLogger(), 0, "bad address family: %i", family);
        return false;
    }
    out.present = true;
    out.address.port = read16(value + 2);
    out.address.addr = read32(value + 4);
    if (verbose)
        StunTrace::Add(std::string(name) + " = " + StunAddressText(out.address));
    return true;
}

bool parseString(const uint8_t* value, size_t size, StunStringAttribute& out, const char* name, bool verbose)
{
    // One byte is kept for the terminator, so 255 is the limit here; with the multiple of 4
    // required below, the longest accepted string has 252 bytes. An empty value is accepted and
    // marked present.
    if (size >= sizeof out.value) {
        StunTrace::Add("String is too large");
        return false;
    }
    if (size % 4 != 0) {
        StunTrace::Add("Bad length string " + std::to_string(size));
        return false;
    }
    out.present = true;
    out.size = static_cast<uint16_t>(size);
    std::memcpy(out.value, value, size);
    out.value[size] = '\0';
    if (verbose)
        StunTrace::Add(std::string(name) + " = " + out.value);
    return true;
}

bool parseErrorCode(const uint8_t* value, size_t size, StunMessageFields& fields)
{
    if (size > kErrorCodeMaxSize) {
        StunTrace::Add("head on Error too large");
        return false;
    }
    if (size < 4)
        return false;
    fields.hasErrorCode = true;
    // The low three bits are the hundreds digit of the error code: class 4 with number 20 means
    // 420.
    fields.errorClass = value[2] & 0x07;
    fields.errorNumber = value[3];
    // The text follows 4 fixed bytes and is cut to leave the buffer's last byte free: a value of
    // 261 bytes carries 257 of text, of which 255 are kept. Unlike parseString, this takes text of
    // a length that is not a multiple of 4.
    const size_t reason = std::min(size - 4, sizeof fields.errorReason.value - 1);
    fields.errorReason.present = true;
    fields.errorReason.size = static_cast<uint16_t>(reason);
    std::memcpy(fields.errorReason.value, value + 4, reason);
    return true;
}

// Stores one value in its field, replacing an earlier attribute of the same type. The caller
// guarantees that size bytes are readable; a false result makes ParseStunMessage reject the whole
// message.
bool parseAttribute(uint16_t type, const uint8_t* value, size_t size, StunMessageFields& fields, bool verbose)
{
    switch (type) {
    case MappedAddress: return parseAddress(value, size, fields.mappedAddress, "MappedAddress", verbose);
    case ResponseAddress: return parseAddress(value, size, fields.responseAddress, "ResponseAddress", verbose);
    case ChangeRequest:
        if (size != 4)
            return false;
        fields.hasChangeRequest = true;
        fields.changeRequest = read32(value);
        if (verbose)
            StunTrace::Add("ChangeRequest = " + std::to_string(fields.changeRequest));
        return true;
    case SourceAddress: return parseAddress(value, size, fields.sourceAddress, "SourceAddress", verbose);
    case ChangedAddress: return parseAddress(value, size, fields.changedAddress, "ChangedAddress", verbose);
    case Username: return parseString(value, size, fields.username, "Username", verbose);
    case Password: return parseString(value, size, fields.password, "Password", verbose);
    case MessageIntegrity:
        if (size != sizeof fields.messageIntegrity) {
            StunTrace::Add("MessageIntegrity must be 20 bytes");
            return false;
        }
        fields.hasMessageIntegrity = true;
        std::memcpy(fields.messageIntegrity, value, size);
        return true;
    case ErrorCode: return parseErrorCode(value, size, fields);
    case UnknownAttributes:
        if (size > kUnknownAttributesMaxSize || size % 4 != 0)
            return false;
        fields.hasUnknownAttributes = true;
        // Each type takes 2 bytes and the array holds four, so a 16-byte value with eight types is
        // accepted but only its first four are kept.
        fields.unknownAttributeCount = static_cast<uint16_t>(std::min<size_t>(size / 2, 4));
        for (uint16_t i = 0; i < fields.unknownAttributeCount; ++i)
            fields.unknownAttributes[i] = read16(value + 2 * i);
        return true;
    case ReflectedFrom: return parseAddress(value, size, fields.reflectedFrom, "ReflectedFrom", verbose);
    // Its presence is all that counts, so a value of any size is accepted and ignored.
    case XorOnly:
        fields.hasXorOnly = true;
        return true;
    case XorMappedAddress: return parseAddress(value, size, fields.xorMappedAddress, "XorMappedAddress", verbose);
    case Server: return parseString(value, size, fields.server, "Server", verbose);
    case SecondaryAddress: return parseAddress(value, size, fields.secondaryAddress, "SecondaryAddress", verbose);
    default:
        // Types above 0x7FFF are optional to understand.
        return type > 0x7FFF;
    }
}

// Appends to a fixed buffer; once something does not fit, nothing more is written.
class Writer
{
public:
    Writer(uint8_t* buffer, size_t capacity) : _buffer(buffer), _capacity(capacity) {}

    void put16(uint16_t value) { putByte(value >> 8); putByte(value & 0xFF); }
    void put32(uint32_t value) { put16(value >> 16); put16(value & 0xFFFF); }
    void putBytes(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            putByte(data[i]);
    }
    // The size grows even when the byte is not stored, so nothing is written past the capacity and
    // size() still tells how long the full message would have been.
    void putByte(unsigned value)
    {
        if (_size < _capacity)
            _buffer[_size] = static_cast<uint8_t>(value);
        else
            _overflow = true;
        ++_size;
    }
    size_t size() const { return _size; }
    bool overflow() const { return _overflow; }
    // Has no bounds check of its own: both bytes must already lie inside the buffer, which
    // EncodeStunMessage ensures by testing for overflow first.
    void patch16(size_t at, uint16_t value)
    {
        _buffer[at] = static_cast<uint8_t>(value >> 8);
        _buffer[at + 1] = static_cast<uint8_t>(value & 0xFF);
    }

private:
    uint8_t* _buffer;
    size_t _capacity;
    size_t _size = 0;
    bool _overflow = false;
};

void encodeAddress(Writer& out, uint16_t type, const StunAddressAttribute& attribute, const char* name, bool verbose)
{
    if (!attribute.present)
        return;
    if (verbose)
        StunTrace::Add(std::string("Encoding ") + name + ": " + StunAddressText(attribute.address));
    out.put16(type);
    // The 8 bytes are the layout parseAddress expects, with family 1 for IPv4; with type and
    // length the attribute takes 12 bytes.
    out.put16(8);
    out.putByte(0);
    out.putByte(1);
    out.put16(attribute.address.port);
    out.put32(attribute.address.addr);
}

// Writes exactly size bytes without terminator or padding. The size must not exceed the value
// array, and parseString takes the result back only if it is a multiple of 4 below 256.
void encodeString(Writer& out, uint16_t type, const StunStringAttribute& attribute, const char* name, bool verbose)
{
    if (!attribute.present)
        return;
    if (verbose)
        StunTrace::Add(std::string("Encoding ") + name + ": " + std::string(attribute.value, attribute.size));
    out.put16(type);
    out.put16(attribute.size);
    out.putBytes(reinterpret_cast<const uint8_t*>(attribute.value), attribute.size);
}
}

std::string StunAddressText(const StunIpv4Address& address)
{
    // The top octet comes first: 0xC0000207 reads 192.0.2.7.
    const uint32_t a = address.addr;
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "."
        + std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF) + ":"
        + std::to_string(address.port);
}

bool ParseStunMessage(const uint8_t* data, size_t size, StunMessageFields& fields, bool verbose)
{
    // Cleared before any check, so a reused struct carries nothing over from an earlier message,
    // even when this one is rejected at once.
    fields = StunMessageFields();
    if (verbose)
        StunTrace::Add("Received stun message: " + std::to_string(size) + " bytes");
    if (!data || size < kStunHeaderSize) {
        StunTrace::Add("Bad message");
        return false;
    }
    fields.messageType = read16(data);
    fields.length = read16(data + 2);
    std::memcpy(fields.id, data + 4, kStunTransactionIdSize);
    // The header's length leaves out the header itself: a message with one address attribute has
    // length 12 and size 32. Demanding equality rejects trailing bytes as well as truncated
    // datagrams.
    if (size_t(fields.length) + kStunHeaderSize != size) {
        StunTrace::Add("Message header length doesn't match message size: "
                       + std::to_string(fields.length) + " - " + std::to_string(size));
        return false;
    }
    const uint8_t* at = data + kStunHeaderSize;
    size_t left = fields.length;
    // On each pass, at plus left is the end of the datagram. The 4 bytes of type and length are
    // checked before they are read, and the declared size before the value is handed on, which is
    // what keeps parseAttribute inside the buffer.
    while (left > 0) {
        if (left < 4) {
            StunTrace::Add("claims attribute is larger than size of message " + std::to_string(left));
            return false;
        }
        const uint16_t type = read16(at);
        const size_t attributeSize = read16(at + 2);
        at += 4;
        left -= 4;
        if (attributeSize > left) {
            StunTrace::Add("claims attribute is larger than size of message (attribute type="
                           + std::to_string(type) + ")");
            return false;
        }
        if (!parseAttribute(type, at, attributeSize, fields, verbose))
            return false;
        // The next attribute starts right after the declared size; no padding is skipped.
        at += attributeSize;
        left -= attributeSize;
    }
    return true;
}

size_t EncodeStunMessage(const StunMessageFields& fields, uint8_t* buffer, size_t capacity, bool verbose)
{
    Writer out(buffer, capacity);
    out.put16(fields.messageType);
    out.put16(0);  // the length, filled in last
    out.putBytes(fields.id, kStunTransactionIdSize);

    encodeAddress(out, MappedAddress, fields.mappedAddress, "MappedAddress", verbose);
    encodeAddress(out, ResponseAddress, fields.responseAddress, "ResponseAddress", verbose);
    if (fields.hasChangeRequest) {
        if (verbose)
            StunTrace::Add("Encoding ChangeRequest: " + std::to_string(fields.changeRequest));
        out.put16(ChangeRequest);
        out.put16(4);
        out.put32(fields.changeRequest);
    }
    encodeAddress(out, SourceAddress, fields.sourceAddress, "SourceAddress", verbose);
    encodeAddress(out, ChangedAddress, fields.changedAddress, "ChangedAddress", verbose);
    encodeString(out, Username, fields.username, "Username", verbose);
    encodeString(out, Password, fields.password, "Password", verbose);
    if (fields.hasErrorCode) {
        out.put16(ErrorCode);
        // Counts the 4 fixed bytes, which are two zero bytes, the class and the number, in front
        // of the text.
        out.put16(static_cast<uint16_t>(4 + fields.errorReason.size));
        out.put16(0);
        out.putByte(fields.errorClass & 0x07);
        out.putByte(fields.errorNumber);
        out.putBytes(reinterpret_cast<const uint8_t*>(fields.errorReason.value), fields.errorReason.size);
    }
    if (fields.hasUnknownAttributes) {
        // An odd count repeats its last type to keep the value a multiple of 4.
        const uint16_t count = std::min<uint16_t>(fields.unknownAttributeCount, 4);
        // Rounds up to an even count: 3 types become 4, the value takes 8 bytes, and index 3 is
        // capped to 2 so the third type is written twice. With a count of 0 the loop never runs,
        // so count - 1 is not used as an index.
        const uint16_t padded = static_cast<uint16_t>((count + 1) / 2 * 2);
        out.put16(UnknownAttributes);
        out.put16(static_cast<uint16_t>(2 * padded));
        for (uint16_t i = 0; i < padded; ++i)
            out.put16(fields.unknownAttributes[std::min<uint16_t>(i, count - 1)]);
    }
    encodeAddress(out, ReflectedFrom, fields.reflectedFrom, "ReflectedFrom", verbose);
    if (fields.hasXorOnly) {
        out.put16(XorOnly);
        out.put16(0);
    }
    encodeAddress(out, XorMappedAddress, fields.xorMappedAddress, "XorMappedAddress", verbose);
    encodeString(out, Server, fields.server, "Server", verbose);
    encodeAddress(out, SecondaryAddress, fields.secondaryAddress, "SecondaryAddress", verbose);

    // Has to come before the patch: without overflow, the whole header is known to fit in the
    // buffer.
    if (out.overflow() || out.size() > kStunMaxMessageSize)
        return 0;
    // A request with only a ChangeRequest is 28 bytes long, so 8 is written here.
    out.patch16(2, static_cast<uint16_t>(out.size() - kStunHeaderSize));
    return out.size();
}

void BuildBindingRequest(StunMessageFields& fields, uint32_t changeFlags, uint8_t testNumber)
{
    fields = StunMessageFields();
    fields.messageType = kStunBindingRequest;
    // Four random words fill the 16 octets, lowest octet first.
    for (size_t word = 0; word < 4; ++word) {
        const uint32_t value = StunRandom();
        for (size_t octet = 0; octet < 4; ++octet)
            fields.id[4 * word + octet] = static_cast<uint8_t>(value >> (8 * octet));
    }
    // Must follow the loop, which would overwrite it. The other 15 octets stay random, and a
    // server returns the id unchanged, so the answer itself tells which test it belongs to.
    fields.id[0] = testNumber;
    fields.hasChangeRequest = true;
    fields.changeRequest = changeFlags;
}
