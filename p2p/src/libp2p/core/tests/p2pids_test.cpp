/*
 * Pins the text rules of ids, addresses and host names. An id is its exact text, with empty text
 * meaning unknown, and it compares and sorts by that text. An address pairs a user id with a peer
 * id, and a Hostname splits a protocol prefix from a host and can write it back. The last test
 * carries ids through XML, where the element names come from the id types and an absent element
 * leaves its id unknown.
 */
#include "core/hostname.h"
#include "core/p2pmessageaddress.h"
#include "core/p2pserviceid.h"
#include "core/peeridxml.h"
#include "core/serviceidxml.h"
#include "core/useridxml.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(P2PGenericId, UnknownWhenEmptyAndComparedByExactText)
{
    EXPECT_TRUE(P2PUserId().IsUnknownId());
    EXPECT_TRUE(P2PPeerId("").IsUnknownId());
    EXPECT_FALSE(P2PServiceId("MsgRptSvc").IsUnknownId());
    EXPECT_FALSE(P2PPeerId("ABC") == P2PPeerId("abc"));
    EXPECT_TRUE(P2PPeerId("abc") == P2PPeerId(P2PGenericId("abc")));

    P2PUserId id;
    id.FromString("u1");
    EXPECT_EQ(id.ToString(), "u1");
}

TEST(P2PGenericId, OrdersByTextAsAMapKey)
{
    std::map<P2PPeerId, int> peers{{P2PPeerId("b"), 2}, {P2PPeerId("a"), 1}, {P2PPeerId("B"), 0}};
    std::string order;
    for (const auto& entry : peers)
        order += entry.first.ToString();
    // Capital letters sort before small ones, so the keys b, a and B come out as B, a, b.
    EXPECT_EQ(order, "Bab");
    EXPECT_EQ(peers.count(P2PPeerId("a")), 1u);
}

TEST(P2PMessageAddress, HasInfoWithEitherIdAndComparesBoth)
{
    P2PMessageAddress none, peerOnly, userOnly, both;
    peerOnly.SetPeerId(P2PPeerId("p"));
    userOnly.SetUserId(P2PUserId("u"));
    both.SetUserId(P2PUserId("u"));
    both.SetPeerId(P2PPeerId("p"));
    EXPECT_FALSE(none.HasInfo());
    EXPECT_TRUE(peerOnly.HasInfo());
    EXPECT_TRUE(userOnly.HasInfo());
    // Sharing the user id is not enough, because userOnly has no peer id.
    EXPECT_FALSE(both == userOnly);
    P2PMessageAddress copy = both;
    EXPECT_TRUE(copy == both);
}

TEST(Hostname, ParsesTheSeparatorFormLossily)
{
    struct Case { const char* text; int protocol; const char* host; const char* written; };
    // The separator is a colon and two backslashes, and the first one counts, so in the udp row
    // the second stays in the host. An unknown or capitalised protocol name is dropped and gives
    // 0, which is why those rows are written back without a prefix. With nothing before the
    // separator, the whole text is the host.
    const Case cases[] = {
        {"tcp:\\\\192.0.2.7", 1, "192.0.2.7", "tcp:\\\\192.0.2.7"},
        {"ssl:\\\\peer.example", 4, "peer.example", "ssl:\\\\peer.example"},
        {"192.0.2.7", 0, "192.0.2.7", "192.0.2.7"},
        {":\\\\192.0.2.7", 0, ":\\\\192.0.2.7", ":\\\\192.0.2.7"},
        {"TCP:\\\\192.0.2.7", 0, "192.0.2.7", "192.0.2.7"},
        {"ftp:\\\\192.0.2.7", 0, "192.0.2.7", "192.0.2.7"},
        {"udp:\\\\a:\\\\b", 2, "a:\\\\b", "udp:\\\\a:\\\\b"},
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        Hostname host(c.text);
        EXPECT_EQ(host.GetProtocol(), c.protocol) << c.text;
        EXPECT_EQ(host.GetHost(), c.host) << c.text;
        EXPECT_EQ(host.ToString(), c.written) << c.text;
    }
}

TEST(Hostname, ProtocolNamesAndEquality)
{
    EXPECT_EQ(Hostname::ProtocolName(3), "http");
    // A number without a name gives empty text.
    EXPECT_EQ(Hostname::ProtocolName(7), "");
    EXPECT_EQ(Hostname::ProtocolFromName("udp"), 2);
    EXPECT_TRUE(Hostname("h", 1) == Hostname("tcp:\\\\h"));
    EXPECT_FALSE(Hostname("h", 1) == Hostname("h", 2));
}

struct IdsXML : TSerialXML::Branch
{
    // The fields below attach themselves to this branch as they are constructed, so their order of
    // declaration is their order in the XML.
    IdsXML() : Branch("Ids", nullptr) {}
    UserIdXML user{"ignored", this};
    PeerIdXML peer{"ignored", this};
    ServiceIdXML service{"ignored", this};
};

TEST(GenericIDXML, FixedTagsAndMissingElementsStayUnknown)
{
    IdsXML ids;
    ids.user = "u1";
    ids.service = "MsgRptSvc";
    TXMLDoc doc("Ids");
    TSerialXML::toMessage(ids, doc, "/");
    // The tags are UserId, PeerId and SID, not the names passed to the fields. The peer id was
    // never set, so its element is written empty.
    EXPECT_EQ(doc.toString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<Ids><UserId>u1</UserId><PeerId/><SID>MsgRptSvc</SID></Ids>\n");

    IdsXML read;
    TXMLDoc partial("Ids");
    const std::string text = "<Ids><PeerId>p1</PeerId></Ids>";
    ASSERT_TRUE(partial.parseQuietly(text.c_str(), text.size()));
    TSerialXML::fromMessage(read, partial, "/");
    EXPECT_TRUE(read.user.IsUnknownId());
    EXPECT_FALSE(read.peer.IsUnknownId());
    EXPECT_EQ(read.peer.get(), "p1");
    EXPECT_EQ(UserIdXML("u9").get(), "u9");
}

} // namespace
