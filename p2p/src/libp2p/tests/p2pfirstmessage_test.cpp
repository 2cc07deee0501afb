// A user's first message to a peer that has never found that user, between
// p2ppeerhost processes signed in at the stand-in of the central service:
// it waits for the service to place its user at the sending peer and then
// goes on with its receipt, whatever search blocks the receiver holds; a
// peer's claim of another user's id, which the service does not confirm,
// gets nowhere.
#include "p2ppeerhostfixture.h"

namespace {
const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');
// Web requests need the longer time-outs.
const char* const kServiceScale = "0.25";
const auto kBound = std::chrono::seconds(60);
// A delivery that waited for no period or re-send; room for a loaded machine.
const auto kPrompt = std::chrono::seconds(5);

class FirstMessageTest : public PeerHostTest
{
protected:
    // A host signed in at the stand-in as its user, listening; its port once
    // its ad is stored there.
    std::unique_ptr<TLineProcess> member(const std::string& peerId, const std::string& userId, int& port)
    {
        auto made = host(peerId, userId, kServiceScale,
                         {"ZORBEL_TEST_SERVICE=" + std::to_string(standIn.port()) + " pw-" + userId});
        port = receiver(*made);
        EXPECT_TRUE(received("P2PStoreAds", "127.0.0.1</Host><Port>" + std::to_string(port) + "</Port>"))
            << "the ad of " << userId;
        return made;
    }
    bool received(const std::string& type, const std::string& text)
    {
        return PeerHostTest::received(standIn, type, text, kBound);
    }
    // The tracking id of a message sent with a receipt.
    static std::string track(TLineProcess& host, const std::string& to, const std::string& text,
                             const std::string& sourceUser)
    {
        host.send("sendreceipt " + to + " Svc " + text + " 60 " + sourceUser);
        const std::string line = host.waitFor("tracking ");
        return line.empty() ? "" : line.substr(9);
    }

    TServiceStandIn standIn{true, {account("ua"), account("ub"), account("uc")}};
};
}

TEST_F(FirstMessageTest, AUsersFirstMessageGoesOnWithItsReceiptOnceTheServicePlacesItDespiteASearchBlock)
{
    ASSERT_TRUE(standIn.running());
    int portB = 0, portA = 0;
    auto b = member(kB, "ub", portB);
    // B looks for ua before ua has any peer: nothing found, and ua blocked at B.
    b->send("senduser ua Svc early");
    ASSERT_TRUE(received("P2PQueryAds", "<UserId>ua</UserId>"));
    auto a = member(kA, "ua", portA);
    teach(*a, kB, portB, "ub");

    const std::string id = track(*a, kB, "first", "ua");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(a->waitFor("delivered ", kPrompt), "delivered " + id) << "the receipt";
    EXPECT_EQ(b->waitFor("got 0 ", kPrompt), "got 0 Svc " + kA + " ua " + kB + "  first");
    EXPECT_TRUE(received("P2PQueryAds", "<PeerId>" + kA + "</PeerId>")) << "B asked the service where A's users are";
    EXPECT_EQ(a->count("dropped "), 0);
}

TEST_F(FirstMessageTest, APeerClaimingAnotherUsersIdIsNotBelievedAndItsMessageDroppedWhenItsWaitEnds)
{
    ASSERT_TRUE(standIn.running());
    int portA = 0, portB = 0, portC = 0;
    auto a = member(kA, "ua", portA);
    auto b = member(kB, "ub", portB);
    auto c = member(kC, "uc", portC);
    teach(*c, kB, portB, "ub");
    // In its own name C gets through: the service places uc at C.
    const std::string own = track(*c, kB, "own", "uc");
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(c->waitFor("delivered ", kBound), "delivered " + own);
    EXPECT_EQ(b->waitFor("got 0 ", kBound), "got 0 Svc " + kC + " uc " + kB + "  own");

    // C's own ad naming ua as well, then a message as ua.
    c->send("rdv " + kB + " ads " + kC + " " + std::to_string(portC) + " uc ua");
    const std::string forged = track(*c, kB, "forged", "ua");
    ASSERT_FALSE(forged.empty());
    const std::string dropped = "Received message from UID:ua not known at PID:" + kC + ", dropped";
    EXPECT_TRUE(waitUntil([&] { return b->errorCount(dropped) == 1; }, kBound)) << "dropped when its wait ended";
    EXPECT_EQ(c->waitFor("dropped ", kBound), "dropped " + forged) << "no receipt";
    EXPECT_EQ(b->count("got "), 1);
    EXPECT_EQ(ask(*b, "located ua " + kC, "located "), "located ua " + kC + " 0");
    EXPECT_EQ(ask(*b, "located ua " + kA, "located "), "located ua " + kA + " 0") << "nor looked for elsewhere";
    EXPECT_EQ(ask(*b, "located uc " + kC, "located "), "located uc " + kC + " 1");
}
