#include "addin/tcliaddin_markers.h"
#include "database/tpendingactiontable.h"
#include "tdatabasefoldertest.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

const char* kUser = "carol";

// One user's pending actions in a private data folder.
class AddinActions : public TDatabaseFolderTest
{
protected:
    AddinActions() : TDatabaseFolderTest("addin") {}
    void SetUp() override
    {
        TDatabaseFolderTest::SetUp();
        TCliAddin::registerPendingActionFactories();
    }
    void declare() override { mgr->registerSchema(kUser, TPendingActionTable::schema()); }
};

TEST_F(AddinActions, ReplayedAsGroupOneAndKeptUntilSent)
{
    TCliAddin::AddCalendarEventMarker(kUser, "event-7").save();
    TCliAddin::RemoteStatusChangeMarker(kUser, "frank").save();
    reopen();

    EXPECT_TRUE(TPendingAction::findByGroup(kUser, 0).empty());
    TPendingAction::List actions = TPendingAction::findByGroup(kUser, 1);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(typeid(*actions[0]), typeid(TCliAddin::RemoteStatusChangeMarker));
    EXPECT_EQ(typeid(*actions[1]), typeid(TCliAddin::AddCalendarEventMarker));
    EXPECT_EQ(actions[1]->getItemId(), "event-7");

    TLogCapture log("Zorbel.RT.Addin");
    TPendingAction::executeAll(actions);
    EXPECT_TRUE(log.contains("No add-in sender yet; pending action kept: Type=ADDIN_ADD_CALENDAR_EVENT itemid=event-7"))
        << log.all();
    EXPECT_EQ(TPendingAction::findByGroup(kUser, 1).size(), 2u);
}

}
