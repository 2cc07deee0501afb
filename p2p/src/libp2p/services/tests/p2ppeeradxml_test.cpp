/*
 * Checks how advertisements and the lists around them are written as XML and read back. Records
 * are written through xmlOf and compared with whole expected texts, while received texts go
 * through read, and for a single ad through adFrom, which ends in ToPeerAd. That conversion is
 * where a NIC is chosen, odd values are dropped, an expiry is cut back and an unusable ad is
 * refused. Most reading tests start from adText and vary one part of it, so that a failure points
 * to that part. Expiries are reckoned on the corrected clock.
 */
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "services/p2ppeerad.h"
#include "services/p2ppeeraddistributionxml.h"
#include "services/p2ppeeradinvalidxml.h"
#include "services/p2ppeeradrequestxml.h"
#include "services/p2ppeeradxml.h"
#include "services/p2prelayadrequestxml.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
const char* const kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The stream carries the XML declaration and a closing newline, so expected texts start with kDecl
// and end in a line break.
std::string xmlOf(const TSerialXML::Leaf& record)
{
    std::ostringstream out;
    TSerialXML::writeToStream(out, record);
    return out.str();
}

// The record read from the text of a peer.
void read(TSerialXML::Leaf& record, const std::string& text)
{
    TXMLDoc doc("R");
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    TSerialXML::fromMessage(record, doc, "/");
}

std::shared_ptr<P2PPeerAd> adFrom(const std::string& text)
{
    // The record starts without an ad and is filled from the text; ToPeerAd then builds the ad, or
    // returns null when the content is refused.
    P2PPeerAdXML record("Ad", nullptr);
    read(record, text);
    return record.ToPeerAd();
}

// Both values go into the text unescaped, so callers must pass text without markup characters. The
// port is a string so that 65536 or -5 can be written too.
std::string nic(const std::string& host, const std::string& port)
{
    return "<NIC><Host>" + host + "</Host><Port>" + port + "</Port></NIC>";
}

// An "Ad" with the given parts and a near expiry.
std::string adText(const std::string& nics, const std::string& relays = "<Relays/>",
                   const std::string& peerId = "p1", const std::string& isRelay = "False")
{
    const std::string expiry = std::to_string(TTimestamp::correctedNow().getSeconds() + 600);
    return "<Ad><UserIds><UserId>u1</UserId></UserIds><LeaderOf/><PeerId>" + peerId + "</PeerId><NICs>" + nics +
           "</NICs><IsRelay>" + isRelay + "</IsRelay><Expiry>" + expiry + "</Expiry>" + relays + "</Ad>";
}
}

TEST(P2PPeerAdXML, GoldenAdWithIdsInTextOrderAndOneRelay)
{
    auto ad = std::make_shared<P2PPeerAd>();
    ad->SetPeerId(P2PPeerId("0123456789abcdef0123456789abcdef"));
    // Added as zed, then amy, but expected as amy, then zed: the written order follows the ids,
    // not the calls.
    ad->AddUserId(P2PUserId("zed"));
    ad->AddUserId(P2PUserId("amy"));
    ad->AddLeaderOf(P2PUserId("bob"));
    ad->SetHostname(Hostname("192.0.2.7", Hostname::Tcp));
    ad->SetPort(Port(9000));
    ad->SetIsRelay(true);
    ad->SetExpiry(1700000000);
    ad->SetRelaySettings(P2PPeerId("relay1"));

    EXPECT_EQ(xmlOf(P2PPeerAdXML(ad)),
              std::string(kDecl) +
                  "<Ad><UserIds><UserId>amy</UserId><UserId>zed</UserId></UserIds>"
                  "<LeaderOf><UserId>bob</UserId></LeaderOf><PeerId>0123456789abcdef0123456789abcdef</PeerId>"
                  "<NICs><NIC><Host>tcp:\\\\192.0.2.7</Host><Port>9000</Port></NIC></NICs>"
                  "<IsRelay>True</IsRelay><Expiry>1700000000</Expiry><Relays><PeerId>relay1</PeerId></Relays></Ad>\n");

    std::string json;
    P2PPeerAdDistributionXML ads;
    ads.AddAd(P2PPeerAdXML(ad));
    ads.toJSON(json);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the JSON begins with the text. The rest is left unchecked, and the JSON is printed on
    // failure.
    EXPECT_EQ(json.rfind("\"Ads\":[{\"Ad\":{\"UserIds\":[{\"UserId\":\"amy\"},{\"UserId\":\"zed\"}]", 0), 0u) << json;
}

TEST(P2PPeerAdXML, AnAdWithoutIdsOrRelayWritesEmptyElements)
{
    auto ad = std::make_shared<P2PPeerAd>();
    ad->SetPeerId(P2PPeerId("p1"));
    // Adding an unknown id leaves the ad without a set, and the element must still be written, as
    // an empty UserIds.
    ad->AddUserId(P2PUserId());
    ad->SetHostname(Hostname("example.org"));
    ad->SetPort(Port(1));
    EXPECT_EQ(xmlOf(P2PPeerAdXML(ad)),
              std::string(kDecl) +
                  "<Ad><UserIds/><LeaderOf/><PeerId>p1</PeerId><NICs><NIC><Host>example.org</Host><Port>1</Port>"
                  "</NIC></NICs><IsRelay>False</IsRelay><Expiry>0</Expiry><Relays/></Ad>\n");
}

TEST(P2PPeerAdXML, ReadingTable)
{
    struct Case
    {
        const char* name;
        std::string text;
        int protocol;
        std::string host;
        uint32_t port;
        const char* relay;  // null: no relay settings
        bool isRelay;
    };
    // The first tcp NIC wins wherever it stands: with udp on port 7 before tcp on port 8,
    // host-b.example and 8 are taken. Without a tcp NIC the first one is used, whatever its
    // protocol. The last three rows fix the spelling of the relay flag: True and true count, TRUE
    // reads as false.
    const Case cases[] = {
        {"two relays keep the first", adText(nic("tcp:\\\\192.0.2.1", "7"), "<Relays><PeerId>r1</PeerId><PeerId>r2</PeerId></Relays>"),
         Hostname::Tcp, "192.0.2.1", 7, "r1", false},
        {"a udp NIC before a tcp one", adText(nic("udp:\\\\192.0.2.1", "7") + nic("tcp:\\\\host-b.example", "8")),
         Hostname::Tcp, "host-b.example", 8, nullptr, false},
        {"no tcp NIC takes the first", adText(nic("udp:\\\\192.0.2.1", "7") + nic("http:\\\\192.0.2.2", "8")),
         Hostname::Udp, "192.0.2.1", 7, nullptr, false},
        {"no separator: the whole text is the host", adText(nic("peer.example.org", "65535")), Hostname::None,
         "peer.example.org", 65535, nullptr, false},
        {"an unknown protocol word is lost", adText(nic("ftp:\\\\10.0.0.1", "21")), Hostname::None, "10.0.0.1", 21,
         nullptr, false},
        {"True", adText(nic("10.0.0.1", "21"), "<Relays/>", "p1", "True"), Hostname::None, "10.0.0.1", 21, nullptr,
         true},
        {"true", adText(nic("10.0.0.1", "21"), "<Relays/>", "p1", "true"), Hostname::None, "10.0.0.1", 21, nullptr,
         true},
        {"TRUE", adText(nic("10.0.0.1", "21"), "<Relays/>", "p1", "TRUE"), Hostname::None, "10.0.0.1", 21, nullptr,
         false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<P2PPeerAd> ad = adFrom(c.text);
        ASSERT_TRUE(ad) << c.name;
        EXPECT_EQ(ad->GetHostname().GetProtocol(), c.protocol) << c.name;
        EXPECT_EQ(ad->GetHostname().GetHost(), c.host) << c.name;
        EXPECT_EQ(ad->GetPort().GetNumber(), c.port) << c.name;
        EXPECT_EQ(ad->IsRelay(), c.isRelay) << c.name;
        EXPECT_EQ(ad->HasRelaySettings(), c.relay != nullptr) << c.name;
        // The second condition keeps a missing relay from being dereferenced; the expectation
        // above has already reported it.
        if (c.relay && ad->HasRelaySettings()) {
            EXPECT_EQ(ad->GetRelaySettings()->GetPeerId(), P2PPeerId(c.relay)) << c.name;
        }
        EXPECT_EQ(ad->GetPeerId(), P2PPeerId("p1")) << c.name;
        EXPECT_TRUE(ad->HasUserId(P2PUserId("u1"))) << c.name;
    }
}

TEST(P2PPeerAdXML, EmptyAndDuplicateUserIdsCollapse)
{
    std::string text = adText(nic("10.0.0.1", "1"));
    // The element replaced is exactly the one adText writes for its default user. If adText
    // changes that part, find returns npos and replace throws. The four entries, an empty one, b,
    // a and b again, must come out as just a and b.
    text.replace(text.find("<UserIds>"), std::string("<UserIds><UserId>u1</UserId></UserIds>").size(),
                 "<UserIds><UserId/><UserId>b</UserId><UserId>a</UserId><UserId>b</UserId></UserIds>");
    std::shared_ptr<P2PPeerAd> ad = adFrom(text);
    ASSERT_TRUE(ad);
    std::set<P2PUserId> ids;
    ad->GetUserIds(ids);
    EXPECT_EQ(ids, (std::set<P2PUserId>{P2PUserId("a"), P2PUserId("b")}));
}

TEST(P2PPeerAdXML, AdsThatCannotBeUsedAreRefusedWithAWarning)
{
    // Each row spoils one part of an otherwise usable ad, so the refusal can be put down to that
    // part. The ports sit just outside the range: 0 and 65536 are refused here, while ReadingTable
    // accepts 65535.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"no NIC", adText("")},
        {"empty peer id", adText(nic("10.0.0.1", "80"), "<Relays/>", "")},
        {"empty relay peer id", adText(nic("10.0.0.1", "80"), "<Relays><PeerId/></Relays>")},
        {"empty host", adText(nic("tcp:\\\\", "80"))},
        {"host with a blank", adText(nic("tcp:\\\\evil host", "80"))},
        {"host with a colon", adText(nic("tcp:\\\\10.0.0.1:99", "80"))},
        {"host with a slash", adText(nic("a/b", "80"))},
        {"empty label", adText(nic("a..b", "80"))},
        {"label ending in -", adText(nic("a-.b", "80"))},
        {"numbers that are no IPv4", adText(nic("256.1.1.1", "80"))},
        {"three numbers", adText(nic("1.2.3", "80"))},
        {"port 0", adText(nic("10.0.0.1", "0"))},
        {"port 65536", adText(nic("10.0.0.1", "65536"))},
        {"negative port", adText(nic("10.0.0.1", "-5"))},
    };
    for (const auto& c : cases) {
        // A new capture for each row, so a warning from an earlier row cannot satisfy this one.
        TLogCapture log("Zorbel.P2P.ServiceLayer.P2PPeerAdXML");
        EXPECT_FALSE(adFrom(c.text)) << c.name;
        EXPECT_TRUE(log.contains("Refused an advertisement", "WARN")) << c.name << "\n" << log.all();
    }
    // Accepted counterparts to the refused hosts: the highest value in each IPv4 number, and a
    // label with a hyphen and a digit inside.
    EXPECT_TRUE(P2PPeerAdXML::IsHostNameOrIPv4("255.255.255.255"));
    EXPECT_TRUE(P2PPeerAdXML::IsHostNameOrIPv4("peer-7.example.org"));
}

TEST(P2PPeerAdXML, AnExpiryBeyondTheLongestLifetimeAndSkewIsCutBack)
{
    const int64_t now = TTimestamp::correctedNow().getSeconds();
    // The timings are in microseconds and the expiry in seconds, hence the division.
    const int64_t limit = (TTimings::get(TTimings::P2PPeerAdMaxLifetime) +
                           TTimings::get(TTimings::P2PPeerAdExpirySkew)) / 1000000;
    std::string text = adText(nic("10.0.0.1", "80"));
    // 8 is the length of the opening Expiry tag, so at points to the first digit of the value.
    const size_t at = text.find("<Expiry>") + 8;
    text.replace(at, text.find("</Expiry>") - at, "2147483647");
    TLogCapture log("Zorbel.P2P.ServiceLayer.P2PPeerAdXML");
    std::shared_ptr<P2PPeerAd> ad = adFrom(text);
    ASSERT_TRUE(ad);
    // The ad is read at some moment between the two clock readings, so its expiry must lie between
    // the earlier reading plus the limit and the later one plus the limit. Comparing with a single
    // value would fail whenever a second ticks over in between.
    EXPECT_GE(ad->GetExpiry(), now + limit);
    EXPECT_LE(ad->GetExpiry(), TTimestamp::correctedNow().getSeconds() + limit);
    EXPECT_TRUE(log.contains("cut back", "WARN"));

    // One within the limit is kept as it is.
    EXPECT_EQ(adFrom(adText(nic("10.0.0.1", "80")))->GetExpiry() > now, true);
}

TEST(P2PPeerAdRequestXML, QueriesCarryOneIdAndAQueryNamingNeitherIsSkipped)
{
    P2PPeerAdRequestXML request;
    request.AddUserQuery(P2PUserId("u1"));
    request.AddPeerQuery(P2PPeerId("p1"));
    request.SetRequesterPeerId(P2PPeerId("asker"));
    const std::string text = xmlOf(request);
    // A query writes both elements and leaves the unused one empty. The requester's id does not
    // appear in the text, which is why the received record below has an unknown requester.
    EXPECT_EQ(text, std::string(kDecl) + "<Queries><Query><UserId>u1</UserId><PeerId/></Query>"
                                          "<Query><UserId/><PeerId>p1</PeerId></Query></Queries>\n");

    P2PPeerAdRequestXML received;
    read(received, "<Queries><Query><UserId>u1</UserId><PeerId/></Query><Query/>"
                   "<Query><UserId/><PeerId>p1</PeerId></Query></Queries>");
    EXPECT_TRUE(received.GetRequesterPeerId().IsUnknownId());
    EXPECT_TRUE(received.at(0).GetPeerId().IsUnknownId());
    TLogCapture log("Zorbel.P2P.ServiceLayer.P2PPeerAdRequestXML");
    std::vector<P2PPeerAdSearchKey> keys;
    received.GetSearchKeys(keys);
    // Three queries were read but the middle one names no id, so two keys remain, in the order of
    // the text.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], P2PPeerAdSearchKey(P2PUserId("u1")));
    EXPECT_EQ(keys[1], P2PPeerAdSearchKey(P2PPeerId("p1")));
    EXPECT_TRUE(log.contains("neither", "WARN"));
}

TEST(P2PPeerAdListsXML, PortsAndInvalidPeerIds)
{
    // Unlike the user ids of an ad, these lists keep the order in which entries were added: 9000
    // stays before 443 and p2 before p1.
    P2PRelayAdRequestXML ports;
    ports.AddPort(9000);
    ports.AddPort(443);
    EXPECT_EQ(xmlOf(ports), std::string(kDecl) + "<Ports><Port>9000</Port><Port>443</Port></Ports>\n");

    P2PPeerAdInvalidXML invalid;
    invalid.AddPeerId(P2PPeerId("p2"));
    invalid.AddPeerId(P2PPeerId("p1"));
    EXPECT_EQ(xmlOf(invalid),
              std::string(kDecl) + "<InvalidPeerIds><PeerId>p2</PeerId><PeerId>p1</PeerId></InvalidPeerIds>\n");
    P2PPeerAdInvalidXML received;
    // The blank entry in the middle is dropped on reading without disturbing the order of the
    // others.
    read(received, "<InvalidPeerIds><PeerId>p2</PeerId><PeerId/><PeerId>p1</PeerId></InvalidPeerIds>");
    std::vector<P2PPeerId> ids;
    received.GetPeerIds(ids);
    EXPECT_EQ(ids, (std::vector<P2PPeerId>{P2PPeerId("p2"), P2PPeerId("p1")}));
}

TEST(P2PPeerAdListsXML, AdsReadBackIntoTheSameAdvertisements)
{
    auto ad = std::make_shared<P2PPeerAd>();
    ad->SetPeerId(P2PPeerId("p1"));
    ad->AddUserId(P2PUserId("u1"));
    ad->SetHostname(Hostname("10.0.0.1", Hostname::Tcp));
    ad->SetPort(Port(80));
    ad->SetExpiry(TTimestamp::correctedNow().getSeconds() + 60);
    P2PPeerAdDistributionXML ads;
    ads.AddAd(P2PPeerAdXML(ad));
    // The same ad goes in twice to show that the list does not merge equal entries; two must come
    // back.
    ads.AddAd(P2PPeerAdXML(ad));

    P2PPeerAdDistributionXML back;
    read(back, xmlOf(ads));
    ASSERT_EQ(back.size(), 2u);
    // This variable hides the read helper for the remainder of the test, so the helper has to be
    // called before it.
    std::shared_ptr<P2PPeerAd> read = back.at(1).ToPeerAd();
    ASSERT_TRUE(read);
    // Comparing the written texts covers the fields that travel. It works because the expiry, 60
    // seconds ahead, is not cut back on reading.
    EXPECT_EQ(xmlOf(P2PPeerAdXML(read)), xmlOf(P2PPeerAdXML(ad)));
}
