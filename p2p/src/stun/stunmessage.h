#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The messages of classic STUN (RFC 3489) as this client uses them.

// Port and IPv4 address in host byte order; an address of 0 means none.
struct StunIpv4Address
{
    uint16_t port = 0;
    uint32_t addr = 0;
};

inline bool operator==(const StunIpv4Address& a, const StunIpv4Address& b)
{
    return a.port == b.port && a.addr == b.addr;
}

const size_t kStunMaxMessageSize = 2048;
const size_t kStunHeaderSize = 20;
const size_t kStunTransactionIdSize = 16;

const uint16_t kStunBindingRequest = 0x0001;
const uint16_t kStunBindingResponse = 0x0101;
const uint16_t kStunBindingErrorResponse = 0x0111;

const uint32_t kStunChangeIpFlag = 0x04;
const uint32_t kStunChangePortFlag = 0x02;

struct StunAddressAttribute
{
    bool present = false;
    StunIpv4Address address;
};

struct StunStringAttribute
{
    bool present = false;
    uint16_t size = 0;
    char value[256] = {0};
};

struct StunMessageFields
{
    uint16_t messageType = 0;
    uint16_t length = 0;
    uint8_t id[kStunTransactionIdSize] = {0};

    StunAddressAttribute mappedAddress;
    StunAddressAttribute responseAddress;
    bool hasChangeRequest = false;
    uint32_t changeRequest = 0;
    StunAddressAttribute sourceAddress;
    StunAddressAttribute changedAddress;
    StunStringAttribute username;
    StunStringAttribute password;
    bool hasMessageIntegrity = false;
    uint8_t messageIntegrity[20] = {0};
    bool hasErrorCode = false;
    uint8_t errorClass = 0;
    uint8_t errorNumber = 0;
    StunStringAttribute errorReason;
    bool hasUnknownAttributes = false;
    uint16_t unknownAttributeCount = 0;
    uint16_t unknownAttributes[4] = {0};
    StunAddressAttribute reflectedFrom;
    bool hasXorOnly = false;
    StunAddressAttribute xorMappedAddress;  // as received, not un-XORed
    StunStringAttribute server;
    StunAddressAttribute secondaryAddress;
};

// Decodes one datagram into the (zeroed) fields; false for an invalid message.
// Never reads outside [data, data + size). The header is kept even when an
// attribute is invalid.
bool ParseStunMessage(const uint8_t* data, size_t size, StunMessageFields& fields, bool verbose);

// Writes the present attributes in their wire order; the size written, or 0
// when the message would not fit into capacity.
size_t EncodeStunMessage(const StunMessageFields& fields, uint8_t* buffer, size_t capacity, bool verbose);

// A Binding Request with CHANGE-REQUEST: a random transaction id whose octet 0
// is the test number.
void BuildBindingRequest(StunMessageFields& fields, uint32_t changeFlags, uint8_t testNumber);

// "192.0.2.7:3478".
std::string StunAddressText(const StunIpv4Address& address);
