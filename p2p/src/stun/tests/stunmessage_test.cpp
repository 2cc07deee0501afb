/*
 * Checks the STUN encoder and decoder against hand-built bytes and against each other. The helpers
 * header and attribute assemble raw datagrams, valid or broken, and parseExact decodes them from a
 * block with no spare bytes. The trace buffer is shared by the whole process, so a test that
 * searches it empties it beforehand, and the tests that decode empty it again when they are done.
 */
#include "stun/stunmessage.h"
#include "stun/stuntrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// A 20-byte header in front of the given attributes, with a length field that agrees with them.
// Tests that need a wrong length change it afterwards.
Bytes header(uint16_t type, const Bytes& attributes, uint8_t firstIdOctet = 1)
{
    Bytes message = {uint8_t(type >> 8), uint8_t(type), uint8_t(attributes.size() >> 8),
                     uint8_t(attributes.size())};
    // The id is firstIdOctet followed by 0xA1 to 0xAF, so a test can tell its first and last
    // octets apart.
    for (int i = 0; i < 16; ++i)
        message.push_back(static_cast<uint8_t>(i == 0 ? firstIdOctet : 0xA0 + i));
    message.insert(message.end(), attributes.begin(), attributes.end());
    return message;
}

// Type, length and value, both numbers high byte first. No padding is added, so a value of 5 bytes
// really takes 5 bytes and can be used to test the length rules.
Bytes attribute(uint16_t type, const Bytes& value)
{
    Bytes out = {uint8_t(type >> 8), uint8_t(type), uint8_t(value.size() >> 8), uint8_t(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Decodes from a heap block of exactly the datagram's size, so that a read
// past its end shows under the address sanitizer.
bool parseExact(const Bytes& datagram, StunMessageFields& fields)
{
    // An empty datagram still gets a block of one byte to point at, while the decoder is told a
    // size of 0.
    std::unique_ptr<uint8_t[]> block(new uint8_t[datagram.size() ? datagram.size() : 1]);
    if (!datagram.empty())
        std::memcpy(block.get(), datagram.data(), datagram.size());
    return ParseStunMessage(block.get(), datagram.size(), fields, true);
}

StunIpv4Address address(uint32_t addr, uint16_t port)
{
    StunIpv4Address a;
    a.addr = addr;
    a.port = port;
    return a;
}
}

TEST(StunMessage, BindingRequestsOfTheTestsAreTwentyEightBytesWithTheirChangeFlags)
{
    struct Case { uint8_t test; uint32_t flags; };
    // The first number is the test that goes into the id, the second the flags that the request
    // must carry in its last byte.
    for (const Case& c : {Case{1, 0}, Case{2, kStunChangeIpFlag}, Case{3, kStunChangePortFlag}}) {
        StunMessageFields request;
        BuildBindingRequest(request, c.flags, c.test);
        uint8_t buffer[kStunMaxMessageSize];
        // 28 bytes are the 20-byte header, 4 bytes of attribute type and length, and the 4-byte
        // flags value.
        ASSERT_EQ(EncodeStunMessage(request, buffer, sizeof buffer, false), 28u) << int(c.test);
        const Bytes wire(buffer, buffer + 28);
        // The header length is 8, since it counts the attribute but not the header itself.
        const Bytes head = {0x00, 0x01, 0x00, 0x08};
        const Bytes change = {0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, uint8_t(c.flags)};
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), head);
        // Byte 4 is the first octet of the id and carries the test number, which is how a server
        // can tell the requests apart.
        EXPECT_EQ(wire[4], c.test);
        EXPECT_EQ(Bytes(wire.begin() + 20, wire.end()), change);
        EXPECT_EQ(std::memcmp(wire.data() + 4, request.id, 16), 0);
    }
    EXPECT_EQ(kStunChangeIpFlag, 4u);
    EXPECT_EQ(kStunChangePortFlag, 2u);
}

TEST(StunMessage, TransactionIdsDifferPastTheTestNumber)
{
    StunMessageFields first, second;
    BuildBindingRequest(first, 0, 1);
    BuildBindingRequest(second, 0, 1);
    // Both requests belong to test 1, so the first octet must agree, and only the remaining 15 can
    // make the ids differ.
    EXPECT_EQ(first.id[0], second.id[0]);
    EXPECT_NE(std::memcmp(first.id + 1, second.id + 1, 15), 0);
}

TEST(StunMessage, EveryAttributeComesBackAsEncoded)
{
    // Fills the fields with distinct values, so that an attribute decoded into the wrong member
    // shows up as a mismatch.
    StunMessageFields out;
    out.messageType = kStunBindingResponse;
    out.id[0] = 10;
    out.id[15] = 0x5A;
    out.mappedAddress = {true, address(0xC0000201, 40000)};
    out.responseAddress = {true, address(0x0A000001, 1)};
    out.hasChangeRequest = true;
    out.changeRequest = 6;
    out.sourceAddress = {true, address(0x7F000001, 3478)};
    out.changedAddress = {true, address(0x7F000002, 3479)};
    out.username.present = true;
    out.username.size = 8;
    std::memcpy(out.username.value, "someone!", 8);
    out.hasErrorCode = true;
    // Class 4 and number 20 together are error code 420.
    out.errorClass = 4;
    out.errorNumber = 20;
    out.errorReason.present = true;
    out.errorReason.size = 4;
    std::memcpy(out.errorReason.value, "Bad!", 4);
    out.hasUnknownAttributes = true;
    // An odd count on purpose: three types of 2 bytes make 6, which is not a multiple of four, so
    // the encoder has to add a fourth entry.
    out.unknownAttributeCount = 3;
    out.unknownAttributes[0] = 0x0031;
    out.unknownAttributes[1] = 0x0032;
    out.unknownAttributes[2] = 0x0033;
    out.reflectedFrom = {true, address(0x01020304, 5)};
    out.hasXorOnly = true;
    out.xorMappedAddress = {true, address(0xE1BAA605, 0x1234)};
    out.server.present = true;
    out.server.size = 4;
    std::memcpy(out.server.value, "stun", 4);
    out.secondaryAddress = {true, address(0x7F000003, 3480)};

    uint8_t buffer[kStunMaxMessageSize];
    const size_t size = EncodeStunMessage(out, buffer, sizeof buffer, false);
    ASSERT_GT(size, 20u);
    StunMessageFields in;
    ASSERT_TRUE(parseExact(Bytes(buffer, buffer + size), in)) << StunTrace::Text();
    StunTrace::Flush(false);

    EXPECT_EQ(in.messageType, out.messageType);
    // The decoded length leaves out the 20 header bytes that size includes.
    EXPECT_EQ(in.length, size - 20);
    EXPECT_EQ(std::memcmp(in.id, out.id, 16), 0);
    // Pointers to members let one loop compare the decoded and the encoded value of the address
    // attributes.
    for (auto member : {&StunMessageFields::mappedAddress, &StunMessageFields::responseAddress,
                        &StunMessageFields::sourceAddress, &StunMessageFields::changedAddress,
                        &StunMessageFields::reflectedFrom, &StunMessageFields::xorMappedAddress,
                        &StunMessageFields::secondaryAddress}) {
        EXPECT_TRUE((in.*member).present);
        EXPECT_EQ((in.*member).address, (out.*member).address);
    }
    EXPECT_EQ(in.changeRequest, 6u);
    // The encoded size of 8 holds no terminator, so this comparison also needs a zero byte after
    // the decoded text.
    EXPECT_STREQ(in.username.value, "someone!");
    EXPECT_EQ(int(in.errorClass), 4);
    EXPECT_EQ(int(in.errorNumber), 20);
    EXPECT_STREQ(in.errorReason.value, "Bad!");
    ASSERT_EQ(in.unknownAttributeCount, 4);  // padded with the last type
    EXPECT_EQ(in.unknownAttributes[2], 0x0033);
    EXPECT_EQ(in.unknownAttributes[3], 0x0033);
    EXPECT_TRUE(in.hasXorOnly);
    EXPECT_STREQ(in.server.value, "stun");
}

TEST(StunMessage, InvalidDatagramsAreRefusedWithTheirTraceLine)
{
    const Bytes mapped = {0, 1, 0x9C, 0x40, 192, 0, 2, 1};
    struct Case { const char* name; Bytes datagram; const char* line; };
    // Each datagram breaks one rule and names the trace line that must tell of it. In "attribute
    // past end", for example, the attribute claims 0x40 bytes while only 4 follow.
    const Case cases[] = {
        {"empty", {}, "Bad message"},
        {"short header", Bytes(19, 0), "Bad message"},
        {"length above datagram", [] { Bytes m = header(0x0101, {}); m[3] = 4; return m; }(),
         "Message header length doesn't match message size: "},
        {"attribute head cut", header(0x0101, {0x00, 0x01}), "claims attribute is larger than size of message "},
        {"attribute past end", header(0x0101, {0x00, 0x01, 0x00, 0x40, 0, 1, 0, 0}),
         "claims attribute is larger than size of message "},
        {"string too large", header(0x0101, attribute(0x0006, Bytes(256, 'a'))), "String is too large"},
        {"string not of four", header(0x0101, attribute(0x0006, Bytes(5, 'a'))), "Bad length string "},
        {"integrity of 16", header(0x0101, attribute(0x0008, Bytes(16, 1))), "MessageIntegrity must be 20 bytes"},
        {"error code of 264", header(0x0101, attribute(0x0009, Bytes(264, 0))), "head on Error too large"},
    };
    for (const Case& c : cases) {
        // Emptied before each case, so that a line found afterwards can only come from this
        // datagram.
        StunTrace::Flush(false);
        StunMessageFields fields;
        EXPECT_FALSE(parseExact(c.datagram, fields)) << c.name;
        EXPECT_NE(StunTrace::Text().find(c.line), std::string::npos) << c.name << ": " << StunTrace::Text();
    }
    StunTrace::Flush(false);

    // For these only the refusal is checked, not the trace. The lengths sit next to valid ones: 7
    // instead of 8 for an address, 8 instead of 4 for a change request.
    const Case silent[] = {
        {"address of 7", header(0x0101, attribute(0x0001, Bytes(mapped.begin(), mapped.end() - 1))), ""},
        {"ipv6 family", header(0x0101, attribute(0x0001, {0, 2, 0, 1, 1, 2, 3, 4})), ""},
        {"family 3", header(0x0101, attribute(0x0001, {0, 3, 0, 1, 1, 2, 3, 4})), ""},
        {"change request of 8", header(0x0101, attribute(0x0003, Bytes(8, 0))), ""},
        {"error code of 3", header(0x0101, attribute(0x0009, Bytes(3, 0))), ""},
        {"unknown attributes of 6", header(0x0101, attribute(0x000A, Bytes(6, 0))), ""},
        {"unknown attributes of 20", header(0x0101, attribute(0x000A, Bytes(20, 0))), ""},
        {"mandatory unknown type", header(0x0101, attribute(0x0030, Bytes(4, 0))), ""},
    };
    for (const Case& c : silent) {
        StunMessageFields fields;
        EXPECT_FALSE(parseExact(c.datagram, fields)) << c.name;
    }
    StunTrace::Flush(false);
}

TEST(StunMessage, OptionalUnknownTypesAreSkippedAndTheHeaderOutlivesABadAttribute)
{
    const Bytes mapped = {0, 1, 0x9C, 0x40, 192, 0, 2, 1};
    // Types with the top bit set are optional in STUN, so 0x8123 is skipped where 0x0030 is
    // refused. Its value is 3 bytes without padding, so the decoder must step over exactly 3 to
    // find the address behind it.
    Bytes attributes = attribute(0x8123, {1, 2, 3});
    const Bytes good = attribute(0x0001, mapped);
    attributes.insert(attributes.end(), good.begin(), good.end());
    StunMessageFields fields;
    ASSERT_TRUE(parseExact(header(0x0101, attributes, 2), fields));
    EXPECT_EQ(fields.mappedAddress.address, address(0xC0000201, 40000));

    Bytes broken = good;
    // Family 2 in a second address attribute makes the decode fail after the header and a good
    // attribute were already read.
    const Bytes bad = attribute(0x0005, {0, 2, 0, 1, 1, 2, 3, 4});
    broken.insert(broken.end(), bad.begin(), bad.end());
    EXPECT_FALSE(parseExact(header(0x0101, broken, 3), fields));
    // The header fields must be filled even though the result was false; the last id octet is 0xA0
    // + 15, or 0xAF.
    EXPECT_EQ(fields.messageType, 0x0101);
    EXPECT_EQ(fields.id[0], 3);
    EXPECT_EQ(fields.id[15], 0xAF);
    StunTrace::Flush(false);
}

TEST(StunMessage, EveryCutOfAMessageDecodesWithinItsBytes)
{
    StunMessageFields full;
    BuildBindingRequest(full, 0, 1);
    full.mappedAddress = {true, address(0x7F000001, 20000)};
    full.server.present = true;
    full.server.size = 8;
    std::memcpy(full.server.value, "ostrel!!", 8);
    uint8_t buffer[kStunMaxMessageSize];
    const size_t size = EncodeStunMessage(full, buffer, sizeof buffer, false);
    ASSERT_EQ(size, 52u);  // header, MAPPED-ADDRESS, CHANGE-REQUEST, SERVER
    // Cuts that fall between attributes leave a valid message: the header alone at 20, with the
    // 12-byte mapped address at 32, and with the 8-byte change request at 40.
    const std::set<size_t> whole = {20, 32, 40};
    for (size_t cut = 0; cut < size; ++cut) {
        // The header's length is made to agree with each cut, so the
        // attributes themselves run past the end.
        Bytes datagram(buffer, buffer + cut);
        // Below 4 bytes there is no length field to adjust. Between 4 and 19 the claimed length is
        // 0, so those cuts fail on the short header. A cut of 30 claims 10 bytes, of which 6
        // remain for an address of 8.
        if (cut >= 4) {
            const size_t claimed = cut >= 20 ? cut - 20 : 0;
            datagram[2] = uint8_t(claimed >> 8);
            datagram[3] = uint8_t(claimed);
        }
        StunMessageFields fields;
        EXPECT_EQ(parseExact(datagram, fields), whole.count(cut) == 1) << cut;
    }
    StunTrace::Flush(false);
}

TEST(StunMessage, TheTraceBufferStopsTakingLinesAtItsLimit)
{
    StunTrace::Flush(false);
    const std::string line(1000, 'x');
    // 200 lines of 1001 bytes with their newline would be 200200 bytes. 65 of them make 65065 and
    // fit under 65536; the next would not.
    for (int i = 0; i < 200; ++i)
        StunTrace::Add(line);
    EXPECT_LE(StunTrace::Text().size(), StunTrace::kMaxSize);
    // The lower bound shows that the buffer was filled up to the limit, not emptied or closed
    // early.
    EXPECT_GT(StunTrace::Text().size(), StunTrace::kMaxSize - 2 * line.size());
    StunTrace::Flush(false);
    EXPECT_TRUE(StunTrace::Text().empty());
}
