#include "addin/tcliaddin_markers.h"
#include "database/tdatabasemgr.h"
#include "database/tpendingactiontable.h"
#include "database/txmldbadapter.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <typeinfo>

namespace {

const char* kUser = "carol";

class AddinActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testDataRoot().empty());
        char pattern[] = "/tmp/zorbel-addin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        open();
        TCliAddin::registerPendingActionFactories();
    }
    void TearDown() override
    {
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        mgr.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void open()
    {
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        mgr = std::make_unique<TDatabaseMgr>(root + "/tdata");
        TXMLDbAdapter::getRegistry().setDbMgr(mgr.get());
        mgr->registerSchema(kUser, TPendingActionTable::schema());
    }

    std::string root;
    std::unique_ptr<TDatabaseMgr> mgr;
};

TEST_F(AddinActions, ReplayedAsGroupOneAndKeptUntilSent)
{
    TCliAddin::AddCalendarEventMarker(kUser, "event-7").save();
    TCliAddin::RemoteStatusChangeMarker(kUser, "frank").save();
    open();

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
