// Library instances in this process: the global list service's copies to
// the members of a list, the lists it takes from other peers, the
// publication of the own advertisement to the lists' members and the
// memory of invalid-advertisement reports. The periodic run of the global
// list service is driven directly.
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "p2plibraryhost.h"
#include "services/p2pgls.h"
#include "services/p2pglsincrementaluserlistxml.h"
#include "services/p2ppeerad.h"
#include "services/p2ppeeraddistributionxml.h"
#include "services/p2prdv.h"
#include "tlogcapture.h"
#include "transport/tcptransport.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>

namespace {
// The ids tell the peers apart in logs and comparisons. A and A2 are two peers of the same user
// where both appear.
const std::string kA(32, 'a');
const std::string kA2(32, 'e');
const std::string kB(32, 'b');
const std::string kC(32, 'c');

// Counts the messages of its service carrying the element (any without
// one) from the source (any without one).
struct Receiver : P2PTransportCallbackInterface
{
    Receiver(const std::string& element, const std::string& source) : element(element), source(source) {}
    // Runs on the receiving host's side while the test waits, hence the atomic counter and the
    // lock around the list.
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override
    {
        std::shared_ptr<P2PMessageElement> found;
        if (!source.empty() && message->Source().GetPeerId() != P2PPeerId(source))
            return;
        // With an empty element name the search is skipped and found stays null, so the block
        // below is not entered.
        if (element.empty() || message->FindElement(element, found))
            ++got;
        // got has already gone up at this point, before the list gets its entry. A test interested
        // in the leaders has to wait on Leaders() and not on the counter.
        if (element == "Ads" && found) {
            P2PPeerAdDistributionXML ads;
            std::lock_guard<std::mutex> guard(mutex);
            // Only a message with exactly one ad is noted, by the first user that ad leads, or by
            // an empty text when it leads nobody.
            if (found->GetSerialContent("Ads", ads) && ads.size() == 1)
                leaders.push_back(ads.at(0)._leaderOf.size() > 0 ? ads.at(0)._leaderOf.at(0).get() : "");
        }
    }
    std::vector<std::string> Leaders()
    {
        // Hands out a copy made under the lock, so the caller can search it while further messages
        // arrive.
        std::lock_guard<std::mutex> guard(mutex);
        return leaders;
    }
    const std::string element;
    const std::string source;
    std::atomic<int> got{0};
    std::mutex mutex;
    std::vector<std::string> leaders;
};

// Splits off the first word as the command and leaves the remaining words in the stream as its
// arguments.
bool run(P2PLibraryHost& host, const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    return host.Run(command, words);
}

// Carries no element, so a receiver waiting for a named one would not count it.
std::shared_ptr<P2PMessage> textMessage()
{
    auto message = std::make_shared<P2PMessage>(false);
    message->SetServiceId(P2PServiceId("Svc"));
    return message;
}

class GlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scale is shared by the whole process. It is changed before a test body creates its
        // hosts and put back after they are gone, so that other tests keep their timing.
        _oldScale = TTimings::scale();
        TTimings::setScale(0.1);
    }
    void TearDown() override { TTimings::setScale(_oldScale); }

    // host learns the ad of the other host with those users.
    static void teach(P2PLibraryHost& host, const std::string& peerId, P2PLibraryHost& other, const std::string& users)
    {
        // The other host starts listening here, and the port it gets goes into the ad. A failed
        // assertion only leaves this helper; the test itself runs on.
        ASSERT_TRUE(run(host, "ad " + peerId + " " + std::to_string(other.Listen(0)) + " " + users));
    }
    static std::shared_ptr<Receiver> receive(P2PLibraryHost& host, const std::string& service,
                                             const std::string& element = "", const std::string& source = "")
    {
        // Counting starts with this registration, so it has to precede the sends a test wants to
        // count.
        auto receiver = std::make_shared<Receiver>(element, source);
        host.GetTransport()->Add(service, receiver);
        return receiver;
    }
    double _oldScale = 1;
};
}

TEST_F(GlsTest, AGroupSendReachesEachMemberOfTheFilteredDirectionsOnceAndTheOwnersOtherPeers)
{
    P2PLibraryHost a{P2PPeerId(kA), P2PUserId("ua")};
    P2PLibraryHost a2{P2PPeerId(kA2), P2PUserId("ua")};
    P2PLibraryHost b{P2PPeerId(kB), P2PUserId("ub")};
    P2PLibraryHost c{P2PPeerId(kC), P2PUserId("uc")};
    teach(a, kA2, a2, "ua");
    teach(a, kB, b, "ub");
    teach(a, kC, c, "uc");
    auto atA2 = receive(a2, "Svc");
    auto atB = receive(b, "Svc");
    auto atC = receive(c, "Svc");
    std::shared_ptr<P2PGls> gls = a.GetGls();
    // The values mark the two directions of a list: 1 is reached by filters 1 and 2, and 0 by
    // filters 0 and 2.
    int member = 1, followed = 0;
    gls->AddToGlobalList(P2PUserId("ua"), P2PUserId("ub"), member);
    gls->AddToGlobalList(P2PUserId("ua"), P2PUserId("uc"), followed);
    // The owner stands on its own list as well, yet its other peer A2 has to get a single copy per
    // send.
    gls->AddToGlobalList(P2PUserId("ua"), P2PUserId("ua"), member);
    EXPECT_FALSE(gls->HasGlobalList(P2PUserId("nobody")));
    EXPECT_FALSE(gls->SendToGlobalList(P2PUserId("nobody"), textMessage()));

    struct Case
    {
        int filter;  // -1: the runtime's form
        int owner, member, followed;
    };
    // Running totals, because the receivers' counters are never reset. After the four cases they
    // stand at 3, 3 and 2.
    int atOwner = 0, atMember = 0, atFollowed = 0;
    // Within the loop c is the case and hides the host of the same name. The form without a filter
    // has to act like filter 1.
    for (const Case& c : std::vector<Case>{{-1, 1, 1, 0}, {1, 1, 1, 0}, {2, 1, 1, 1}, {0, 0, 0, 1}}) {
        SCOPED_TRACE(c.filter);
        EXPECT_TRUE(c.filter < 0 ? gls->SendToGlobalList(P2PUserId("ua"), textMessage())
                                 : gls->SendToGlobalList(P2PUserId("ua"), textMessage(), false, c.filter));
        atOwner += c.owner;
        atMember += c.member;
        atFollowed += c.followed;
        // Compares for equality, so one copy too many makes the wait fail just as a missing one
        // does.
        EXPECT_TRUE(waitUntil([&] { return atA2->got == atOwner && atB->got == atMember && atC->got == atFollowed; }));
    }
    // Whatever came late would come before this.
    EXPECT_TRUE(gls->SendToGlobalList(P2PUserId("ua"), textMessage(), false, 2));
    EXPECT_TRUE(waitUntil([&] { return atA2->got == atOwner + 1 && atB->got == atMember + 1 && atC->got == atFollowed + 1; }));
    // Read once more after the wait, so that a second copy arriving right behind the first has
    // another chance to show.
    EXPECT_EQ(atB->got, atMember + 1) << "one copy per member";
}

TEST_F(GlsTest, AReceivedListIsTakenOnlyFromAPeerOfItsOwnerAndNeverFromAPeerOfALocalUser)
{
    TLogCapture glsLog("Zorbel.P2P.ServiceLayer.P2PGls");
    P2PLibraryHost a{P2PPeerId(kA), P2PUserId("ua")};
    P2PLibraryHost b{P2PPeerId(kB), P2PUserId("ub")};
    // B serves ua as well, so that its messages may name ua as their source.
    teach(a, kB, b, "ub ud ua");
    teach(b, kA, a, "ua");
    // Sends A a list with one entry from B. The first argument is the list's owner, the second the
    // user named as the message's source, empty for none.
    auto send = [&](const std::string& owner, const std::string& sourceUser) {
        P2PGlsIncrementalUserListXML list(P2PUserId(owner), false);
        list.AddEntry(P2PUserId("m"), TTimestamp::correctedNow().getSeconds(), true);
        auto element = std::make_shared<P2PMessageElement>();
        element->SetSerialContent(P2PGlsIncrementalUserListXML::kName, P2PGlsIncrementalUserListXML::kName, list);
        auto message = std::make_shared<P2PMessage>(false);
        message->Source().SetUserId(P2PUserId(sourceUser));
        message->Destination().SetPeerId(P2PPeerId(kA));
        message->SetServiceId(P2PServiceId(P2PGls::kServiceId));
        message->AddElement(element);
        b.GetTransport()->Send(message);
    };
    // A second listener on the list service. It tells when a message has arrived at A, not that
    // the service has dealt with it.
    auto arrived = receive(a, P2PGls::kServiceId);
    send("ux", "");  // no peer of ux
    // B does serve ud, so the owner alone would be acceptable. It is the source user ua, local to
    // A, that gets the list ignored.
    send("ud", "ua");  // from a peer of a local user
    send("ua", "");  // a local user's own list
    // The one acceptable list goes last, so the loop below, which stops as soon as it is taken,
    // should have the other three behind it.
    send("ub", "");
    ASSERT_TRUE(waitUntil([&] { return arrived->got == 4; }));
    std::shared_ptr<P2PGls> gls = a.GetGls();
    // A list that ends the drain leaves the rest for the next run.
    for (int i = 0; i < 4 && !gls->HasGlobalList(P2PUserId("ub")); ++i)
        gls->ThreadPoolCallback();
    EXPECT_TRUE(gls->HasGlobalList(P2PUserId("ub")));
    EXPECT_FALSE(gls->HasGlobalList(P2PUserId("ux")));
    EXPECT_FALSE(gls->HasGlobalList(P2PUserId("ud")));
    EXPECT_TRUE(glsLog.contains("Received a list from a different peer with the same user id, ignoring"));
    EXPECT_TRUE(glsLog.contains("Dropped a list without owner or of a local user from PID: " + kB));
    EXPECT_TRUE(glsLog.contains("Dropped the list of UID: ux from PID: " + kB));
}

TEST_F(GlsTest, TheOwnAdChangedIsPublishedToTheMembersOfTheLocalUsersListsOnly)
{
    P2PLibraryHost a{P2PPeerId(kA), P2PUserId("ua")};
    P2PLibraryHost b{P2PPeerId(kB), P2PUserId("ub")};
    P2PLibraryHost c{P2PPeerId(kC), P2PUserId("uc")};
    teach(a, kB, b, "ub");
    teach(a, kC, c, "uc");
    auto atB = receive(b, P2PRdv::kServiceId, "Ads", kA);
    auto atC = receive(c, P2PRdv::kServiceId, "Ads", kA);
    int followed = 0;
    // A knows the ads of both B and C, but only ub is put on the list. Knowing a peer is thus not
    // enough to be sent the own ad.
    a.GetGls()->AddToGlobalList(P2PUserId("ua"), P2PUserId("ub"), followed);
    a.GetGls()->HasGlobalList(P2PUserId("ua"));
    // Making A a leader of lx changes its own ad, which sets off the publication.
    ASSERT_TRUE(run(a, "leader lx"));
    // Waits for the ad that names lx, as an ad of A without it may arrive earlier.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<std::string> leaders = atB->Leaders();
        return std::find(leaders.begin(), leaders.end(), "lx") != leaders.end();
    }));
    // Checked after B has the changed ad. The receiver at C counts any ad message from A, not just
    // one naming lx.
    EXPECT_EQ(atC->got, 0);
    // B took A's address, not a leadership the service has not confirmed.
    std::list<std::shared_ptr<P2PPeerAd>> found;
    EXPECT_TRUE(waitUntil([&] { return b.GetRdv()->FindPeerAd(P2PPeerId(kA), false, found); }));
    std::list<P2PPeerId> leaders;
    EXPECT_FALSE(b.GetRdv()->FindPeerIdsOfUser(P2PUserId("lx"), leaders));
}

TEST_F(GlsTest, AnInvalidAdIsReportedToAPeerOnceUntilTheMemoryOfAHundredPairsIsFull)
{
    // Both hosts live in this process, so the log can hold lines of A's and of B's rendezvous
    // service.
    TLogCapture rdvLog("Zorbel.P2P.ServiceLayer.P2PRdv");
    P2PLibraryHost a{P2PPeerId(kA), P2PUserId("ua")};
    P2PLibraryHost b{P2PPeerId(kB), P2PUserId("ub")};
    teach(a, kB, b, "ub");
    auto atB = receive(b, P2PRdv::kServiceId, "InvalidPeerIds", kA);
    std::shared_ptr<P2PRdv> rdv = a.GetRdv();
    EXPECT_TRUE(rdv->BroadcastInvalidPeerAd(P2PPeerId("gone"), P2PPeerId(kB)));
    // Repeats the pair just reported. It is not sent again, but the answer is still true.
    EXPECT_TRUE(rdv->BroadcastInvalidPeerAd(P2PPeerId("gone"), P2PPeerId(kB)));
    // Without a peer to send to the call answers false.
    EXPECT_FALSE(rdv->BroadcastInvalidPeerAd(P2PPeerId("gone"), P2PPeerId()));
    // Adds 99 new pairs to the one already remembered, which makes the hundred. These peers are
    // unknown to A and serve only to fill the memory, so the results are not looked at.
    for (int i = 1; i < 100; ++i)
        rdv->BroadcastInvalidPeerAd(P2PPeerId("gone"), P2PPeerId("elsewhere" + std::to_string(i)));
    ASSERT_TRUE(waitUntil([&] { return atB->got == 1; }));
    // The same pair as at the start. It goes out again because the full memory no longer holds it
    // back, so B's count rises from 1 to 2.
    EXPECT_TRUE(rdv->BroadcastInvalidPeerAd(P2PPeerId("gone"), P2PPeerId(kB)));
    EXPECT_TRUE(waitUntil([&] { return atB->got == 2; }));
    EXPECT_TRUE(rdvLog.contains("but cancelled since another broadcast was recently sent"));
    // B's own rendezvous service keeps its ads: the report is not A's to make.
    EXPECT_TRUE(waitUntil([&] { return rdvLog.contains("reported PID: gone invalid, cached ad dropped"); }));
}
