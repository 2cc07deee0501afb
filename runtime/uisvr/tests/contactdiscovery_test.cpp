// A contact the service reports as a network user becomes one in the
// runtime: the web-service client's host hands it to the user's buddies,
// which store the id and the peer actions it calls for; these leave at once
// only while the peer network has the user and the machine is connected.
#include "uisessiontest.h"

#include "database/tpendingaction.h"
#include "tlogcapture.h"
#include "webservice/truntimewebservicehost.h"

#include <atomic>

namespace {
// The machine's connection is the test's to say.
class SteeredHost : public TRuntimeWebServiceHost
{
public:
    bool isConnected(const std::string&) override { return connected; }
    std::atomic<bool> connected{false};
};

class ContactDiscoveryTest : public UiSessionTest
{
protected:
    void SetUp() override { UiSessionTest::SetUp(); openAnn(); }
    void TearDown() override
    {
        RecordingSeams::instance().setPeerUser(std::string());
        UiSessionTest::TearDown();
    }
    SteeredHost host;
};
}

TEST_F(ContactDiscoveryTest, AFoundContactBecomesANetworkUserAndItsQueryLeavesWhenConnected)
{
    const std::string query = std::to_string(TPENDING_P2P_ACCESS_QUERY);
    const struct
    {
        const char* contact;
        bool peerUser;
        bool connected;
        bool sent;
    } cases[] = {
        {"B1", false, false, false},
        {"B2", true, false, false},
        {"B3", false, true, false},
        {"B4", true, true, true},
    };
    for (const auto& c : cases) {
        const std::string zorbelId = std::string("z-") + c.contact;
        addContact(c.contact, "Bob", std::string(c.contact) + "@example.com");
        forgetRecords();
        RecordingSeams::instance().setPeerUser(c.peerUser ? userId : std::string());
        host.connected = c.connected;

        EXPECT_TRUE(host.discoverContact(userId, c.contact, zorbelId)) << c.contact;
        const TStatusEntryXML status = statusOf(c.contact);
        EXPECT_TRUE(status.onZorbel.get()) << c.contact;
        EXPECT_EQ(status.zorbelID.get(), zorbelId) << c.contact;
        EXPECT_EQ(storedActions(zorbelId), std::vector<std::string>{query + ":" + zorbelId}) << c.contact;
        EXPECT_EQ(executed(), c.sent ? std::vector<std::string>{query + ":" + zorbelId} : std::vector<std::string>{})
            << c.contact;
    }
}

TEST_F(ContactDiscoveryTest, AContactGoneOrKnownBeforeChangesNothing)
{
    addContact("K1", "Kim", "kim@example.com", "z-kim");
    forgetRecords();
    RecordingSeams::instance().setPeerUser(userId);
    host.connected = true;
    TLogCapture log("Zorbel.RT.WEB");
    // Handled all the same: the query's marker may go.
    EXPECT_TRUE(host.discoverContact(userId, "gone", "z-gone"));
    EXPECT_TRUE(log.contains("buddy gone not found")) << log.all();
    EXPECT_TRUE(host.discoverContact(userId, "K1", "z-other"));
    EXPECT_EQ(statusOf("K1").zorbelID.get(), "z-kim");
    EXPECT_TRUE(storedActions("z-other").empty());
    EXPECT_TRUE(storedActions("z-kim").empty());
    EXPECT_TRUE(executed().empty());
}
