/*
 * Pins down how a STUN server name is split into address and port, and which range the random
 * ports come from. The name tests read both the return value and the address filled in, since a
 * failed parse still writes a port. The port test takes many draws and checks both ends of the
 * range.
 */
#include "stun/stunrandom.h"
#include "stun/stunservername.h"

#include "tlogcapture.h"

#include <gtest/gtest.h>

TEST(StunServerName, PortComesFromTheTextOrIsTheDefault)
{
    struct Case { const char* name; bool parsed; uint32_t addr; uint16_t port; };
    const Case cases[] = {
        {"192.0.2.7", true, 0xC0000207, 3478},
        {"192.0.2.7:1024", true, 0xC0000207, 1024},
        {"192.0.2.7:80", false, 0, 65535},
        {"192.0.2.7:1023", false, 0, 65535},
        {"192.0.2.7:65535", false, 0, 65535},
        {"192.0.2.7:65534", true, 0xC0000207, 65534},
        {"192.0.2.7:1024x", true, 0xC0000207, 3478},
        {":1024", false, 0, 65535},
        {"", false, 0, 65535},
        {"localhost:4000", true, 0x7F000001, 4000},
    };
    for (const Case& c : cases) {
        StunIpv4Address address;
        EXPECT_EQ(ParseStunServerName(c.name, address), c.parsed) << c.name;
        EXPECT_EQ(address.port, c.port) << c.name;
        // For a failed name just the port is compared.
        if (c.parsed) {
            EXPECT_EQ(address.addr, c.addr) << c.name;
        }
    }
}

TEST(StunServerName, AnUnknownNameGivesLoopbackAndPort65535)
{
    TLogCapture log("Zorbel.P2P.NetworkLayer.P2PStunClient");
    StunIpv4Address address;
    EXPECT_FALSE(ParseStunServerName("no-such-host.invalid", address));
    EXPECT_EQ(address.addr, 0x7F000001u);
    EXPECT_EQ(address.port, 65535);
    EXPECT_TRUE(log.contains("error was ", "WARN")) << log.all();
}

TEST(StunRandom, PortsStayWithin16384And32767)
{
    uint16_t lowest = 65535, highest = 0;
    for (int i = 0; i < 20000; ++i) {
        const uint16_t port = StunRandomPort();
        lowest = std::min(lowest, port);
        highest = std::max(highest, port);
    }
    EXPECT_GE(lowest, 16384);
    EXPECT_LE(highest, 32767);
    // 512 of the 16384 possible ports are 1 in 32, so 20000 draws all but surely land in each end
    // band.
    EXPECT_LT(lowest, 16384 + 512);
    EXPECT_GT(highest, 32767 - 512);
    EXPECT_EQ(StunRandom() & 0x80008000u, 0u);
}
