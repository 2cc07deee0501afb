/*
 * Saves two of the add-in's pending actions for one user, reopens the database and checks what is
 * read back and what is left after a run. The fixture registers the factories and the tables'
 * schemas first, because a stored action can only return as its own class once its factory is
 * known.
 */
#include "addin/tcliaddin_markers.h"
#include "addinreceiverfixture.h"
#include "database/tpendingactiontable.h"
#include "tdatabasefoldertest.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

const char* kUser = "carol";

// One user's pending actions in a private data folder; the add-in away.
class AddinActions : public TDatabaseFolderTest
{
protected:
    AddinActions() : TDatabaseFolderTest("addin") {}
    void SetUp() override
    {
        setUpAddinClient();
        TDatabaseFolderTest::SetUp();
        TCliAddin::registerPendingActionFactories();
    }
    void declare() override
    {
        mgr->registerSchema(kUser, TPendingActionTable::schema());
        TSpaceTable::registerSchemas(*mgr, kUser);
        TSpaceTable::registerAdapter(kUser);
    }
};

TEST_F(AddinActions, ReplayedAsGroupOneAndKeptUntilSent)
{
    TCliAddin::AddCalendarEventMarker(kUser, "event-7").save();
    TCliAddin::RemoteStatusChangeMarker(kUser, "frank").save();
    reopen();

    // Group 0 has to stay empty, so that a replay of that group leaves the add-in's actions alone.
    EXPECT_TRUE(TPendingAction::findByGroup(kUser, 0).empty());
    TPendingAction::List actions = TPendingAction::findByGroup(kUser, 1);
    ASSERT_EQ(actions.size(), 2u);
    // The list is not in the order of saving: "event-7" was saved first and is expected second.
    EXPECT_EQ(typeid(*actions[0]), typeid(TCliAddin::RemoteStatusChangeMarker));
    EXPECT_EQ(typeid(*actions[1]), typeid(TCliAddin::AddCalendarEventMarker));
    EXPECT_EQ(actions[1]->getItemId(), "event-7");

    // Without its space the calendar event goes; the other waits for the add-in.
    TPendingAction::executeAll(actions);
    actions = TPendingAction::findByGroup(kUser, 1);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]->getItemId(), "frank");
}

}
