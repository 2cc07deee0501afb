// The rendezvous and global list services between p2ppeerhost processes:
// publication to the stand-in of the central service, delivery after
// discovery through it, answers to peers' queries, what a peer may not
// make another believe, and the timed distribution of global lists.
#include "p2ppeerhostfixture.h"

namespace {
const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');
const std::string kD(32, 'd');
// Web requests need the longer time-outs; global lists the shorter periods.
const char* const kServiceScale = "0.25";
const char* const kListScale = "0.02";
const auto kBound = std::chrono::seconds(60);

class ServicePeersTest : public PeerHostTest
{
protected:
    // A host signed in at the stand-in as its user.
    std::unique_ptr<TLineProcess> member(const std::string& peerId, const std::string& userId)
    {
        return host(peerId, userId, kServiceScale,
                    {"ZORBEL_TEST_SERVICE=" + std::to_string(standIn.port()) + " pw-" + userId});
    }
    bool received(const std::string& type, const std::string& text)
    {
        return PeerHostTest::received(standIn, type, text, kBound);
    }
    // An ad stored with the port.
    bool stored(int port)
    {
        return received("P2PStoreAds", "127.0.0.1</Host><Port>" + std::to_string(port) + "</Port>");
    }
    bool queried(const std::string& id) { return received("P2PQueryAds", id); }

    TServiceStandIn standIn{true, {account("ua"), account("ub"), account("uc")}};
};
}

TEST_F(ServicePeersTest, PublishedAdsLetAMessageReachAUserFoundThroughTheServiceAndPeersQueriesAreAnswered)
{
    ASSERT_TRUE(standIn.running());
    auto a = member(kA, "ua");
    auto b = member(kB, "ub");
    auto c = member(kC, "uc");
    const int portA = listen(*a);
    const int portB = receiver(*b);
    const int portC = listen(*c);
    for (int port : {portA, portB, portC})
        EXPECT_TRUE(stored(port)) << "the ad of the peer on port " << port;

    a->send("senduser ub Svc hello");
    const std::string line = b->waitFor("got 0 ", kBound);
    EXPECT_NE(line.find("Svc " + kA + " "), std::string::npos) << line;
    EXPECT_NE(line.find(" hello"), std::string::npos) << line;
    EXPECT_TRUE(queried("<UserId>ub</UserId>"));

    // A test peer without the service asks B what it holds.
    auto d = host(kD, "ud", kServiceScale);
    teach(*b, kD, listen(*d), "ud");
    teach(*d, kB, portB, "ub");
    d->send("watchads");
    EXPECT_FALSE(d->waitFor("watching").empty());
    d->send("rdv " + kB + " queries u:ub p:" + kA);
    // D's own ad, published to its own user, may come first.
    const std::string answer = d->waitFor("ads " + kB + " ", kBound);
    EXPECT_NE(answer.find(" " + kB + ":" + std::to_string(portB) + ":ub,"), std::string::npos) << answer;
}

TEST_F(ServicePeersTest, APeerMakesNoOneBelieveAnotherPeersAddressNorUsersNotConfirmedByTheService)
{
    ASSERT_TRUE(standIn.running());
    auto a = member(kA, "ua");
    auto b = member(kB, "ub");
    const int portA = listen(*a);
    const int portB = receiver(*b);
    ASSERT_TRUE(stored(portB));
    a->send("senduser ub Svc first");
    ASSERT_FALSE(b->waitFor("got 0 ", kBound).empty());
    const std::string atB = "peerad " + kB + " " + std::to_string(portB);
    ASSERT_TRUE(askUntil(*a, "peerad " + kB, atB));

    auto d = host(kD, "ud", kServiceScale);
    const int portD = listen(*d);
    teach(*d, kA, portA, "ua");
    // Not D's ad to delete: A asks the service about B again instead.
    d->send("rdv " + kA + " invalid " + kB);
    EXPECT_TRUE(queried("<PeerId>" + kB + "</PeerId>"));
    EXPECT_EQ(ask(*a, "peerad " + kB, "peerad "), atB);

    // B's peer id at D's address, then D's own ad with users the service never gave it.
    d->send("rdv " + kA + " ads " + kB + " " + std::to_string(portD) + " ub");
    d->send("rdv " + kA + " ads " + kD + " " + std::to_string(portD) + " ud ua");
    // Taken in order, one a run: D's own address comes after the forged one.
    ASSERT_TRUE(askUntil(*a, "peerad " + kD, "peerad " + kD + " " + std::to_string(portD)));
    EXPECT_EQ(ask(*a, "peerad " + kB, "peerad "), atB);
    EXPECT_EQ(ask(*a, "located ub " + kB, "located "), "located ub " + kB + " 1");
    EXPECT_EQ(ask(*a, "located ub " + kD, "located "), "located ub " + kD + " 0");
    EXPECT_EQ(ask(*a, "located ua " + kD, "located "), "located ua " + kD + " 0");
    EXPECT_EQ(ask(*a, "located ud " + kD, "located "), "located ud " + kD + " 0");
}

TEST_F(PeerHostTest, ALocalUsersListReachesItsReachableMembersAtTheFirstRun)
{
    auto a = host(kA, "ua", kListScale);
    auto b = host(kB, "ub", kListScale);
    auto c = host(kC, "uc", kListScale);
    const int portA = listen(*a);
    const int portB = receiver(*b);
    const int portC = receiver(*c);
    teach(*a, kB, portB, "ub");
    // A knows C's peer, but not as a peer of C's user: uc, a member of the
    // list, has no peer A could reach it at. (Adding a member sends it the
    // owner's sibling ads, which places a member whose peer is known.)
    teach(*a, kC, portC, "ux");
    teach(*b, kA, portA, "ua");
    teach(*c, kA, portA, "ua");
    a->send("gls add ua ub 1");
    a->send("gls add ua uc 1");
    // B is reachable once A has sent to it; C never is.
    // Messages live only 4.6 s here: sent again until one gets through.
    ASSERT_TRUE(waitUntil(
        [&] {
            a->send("senduser ub Svc hello");
            return !b->waitFor("got 0 ", std::chrono::seconds(5)).empty();
        },
        kBound));
    EXPECT_EQ(ask(*b, "gls has ua", "gls has "), "gls has ua 0");
    // 1800 s after the start (36 s here), then one more period to merge; a
    // distribution lost on the way is followed by the next, 36 s later.
    EXPECT_TRUE(waitUntil([&] { return ask(*b, "gls has ua", "gls has ") == "gls has ua 1"; }, 3 * kBound));
    EXPECT_EQ(ask(*c, "gls has ua", "gls has "), "gls has ua 0");
}
