/*
 * Stores one marker of each of five kinds in a user's pending action table, reads them back, and
 * replays them without a connection. The type number of a stored action decides the class it comes
 * back as, through the registered factories. A marker whose request can't go out stays stored for
 * a later replay.
 */
#include "database/tpendingactiontable.h"
#include "p2p/tclip2pcntrl_markers.h"
#include "tdatabasefoldertest.h"
#include "tlogcapture.h"
#include "xml/tkeyvaluepair.h"
#include "xml/txmldoc.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

const char* kUser = "carol";

// One user's pending actions in a private data folder.
class PeerActions : public TDatabaseFolderTest
{
protected:
    PeerActions() : TDatabaseFolderTest("p2p") {}
    void SetUp() override
    {
        TDatabaseFolderTest::SetUp();
        // Without the factories a stored row could not be turned back into its marker class.
        TCliP2PCntrl::registerPendingActionFactories();
    }
    void declare() override { mgr->registerSchema(kUser, TPendingActionTable::schema()); }
};

TEST_F(PeerActions, StoredActionsComeBackAsTheirClassesAndStayUntilSent)
{
    TKeyValuePair request("Contact", "dave");
    TCliP2PCntrl::AccessRequestMarker access(kUser, "dave");
    access.setDataFromRecord(&request);
    access.save();
    TCliP2PCntrl::AccessResponseMarker(kUser, "erin").save();
    TCliP2PCntrl::AccessNotificationMarker(kUser, "erin").save();
    TCliP2PCntrl::AccessQueryMarker(kUser, "erin").save();
    TCliP2PCntrl::SendSpaceAddMarker(kUser, "space-1").save();
    reopen();

    TPendingAction::List actions = TPendingAction::findByGroup(kUser, 0);
    ASSERT_EQ(actions.size(), 5u);
    // The list comes back ordered by type number, 4 to 8, not in the order of the saves: the
    // access request, saved first, has type 7 and stands at index 3.
    const std::type_info* expected[] = {
        &typeid(TCliP2PCntrl::AccessResponseMarker), &typeid(TCliP2PCntrl::AccessNotificationMarker),
        &typeid(TCliP2PCntrl::AccessQueryMarker), &typeid(TCliP2PCntrl::AccessRequestMarker),
        &typeid(TCliP2PCntrl::SendSpaceAddMarker)};
    for (size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i]->getType(), int(i) + 4);
        // The dereference makes typeid look at the real class of the object and not at the
        // pointer.
        EXPECT_EQ(typeid(*actions[i]), *expected[i]);
    }
    EXPECT_EQ(actions[3]->getDataDocument()->getValue("/Pair/Value"), "dave");

    // Not connected: the replay keeps every action for the next one.
    TLogCapture log("Zorbel.RT.P2PCTL.CLI");
    TPendingAction::executeAll(actions);
    EXPECT_TRUE(log.contains("can't send -- fsm is not connected Type=P2P_ACCESS_REQUEST itemid=dave"))
        << log.all();
    for (const auto& action : actions)
        EXPECT_TRUE(action->exists());
    EXPECT_EQ(TPendingAction::findByGroup(kUser, 0).size(), 5u);
}

}
