/*
 * Checks that actions waiting for delivery are stored per user, come back after a reopen as
 * objects of the class registered for their type, and can be replayed and cleared. The fixture
 * registers the factories, points the adapter registry at the current manager and registers the
 * table's schema under the user's name. Actions are saved and found through their own classes,
 * while putRaw and dump work on the stored rows directly. The batch tests use that to compare
 * saveAll with saving the same actions one by one. Replay counts are shared by all actions, so
 * each setup clears them.
 */
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_table.h"
#include "database/tdatabaseinstance.h"
#include "database/tpendingaction.h"
#include "database/tpendingactiontable.h"
#include "database/txmldbadapter.h"
#include "tlogcapture.h"
#include "tstorefixture.h"
#include "xml/tkeyvaluepair.h"
#include "xml/txmldoc.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace {

using DB = TDatabase;

// Serves both as the local user of the actions and as the name of the database that holds them.
const char* kUser = "alice";

// Counts its replays per type; the class tells which factory made it.
class CountingAction : public TPendingAction
{
public:
    // Leaves the action without type, user or item until init supplies them; saving it in that
    // state throws.
    CountingAction() = default;
    CountingAction(int type, const std::string& user, const std::string& item, const TTimestamp& time = TTimestamp())
        : TPendingAction(type, user, item, time)
    {
    }
    void execute() override { ++runs()[getType()]; }
    // Static because the replayed objects are made anew from stored rows, so a count inside an
    // object would be lost to the test. The map outlives a test, hence the clear in SetUp.
    static std::map<int, int>& runs()
    {
        static std::map<int, int> counts;
        return counts;
    }
};

// Behaves like its base; the separate type lets a dynamic_cast recognise what the group 1
// factories made.
class OtherAction : public CountingAction
{
public:
    using CountingAction::CountingAction;
};

// The registration of a user context, in its order.
void registerAll()
{
    // The second argument is the group. Type 9 is left out on purpose of any group, and
    // BrokenInvariants relies on it having no factory.
    for (int type : {11, 10, 1, 2, 3, 5, 4, 7, 6, 8})
        TPendingAction::registerFactory(type, 0, std::make_shared<TPendingAction::FactoryTemplate<CountingAction>>());
    for (int type : {12, 13})
        TPendingAction::registerFactory(type, 1, std::make_shared<TPendingAction::FactoryTemplate<OtherAction>>());
}

std::vector<int> typesOf(const TPendingAction::List& actions)
{
    std::vector<int> types;
    for (const auto& action : actions)
        types.push_back(action->getType());
    return types;
}

class PendingActions : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        registerAll();
        CountingAction::runs().clear();
        open();
    }
    // The registry was given a plain pointer to the manager, so it is cleared before the base
    // teardown.
    void TearDown() override
    {
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        StoreTest::TearDown();
    }
    // Actions are given a user but no manager, so the registry must point at the current one
    // before any of them is saved or found.
    void open()
    {
        TXMLDbAdapter::getRegistry().setDbMgr(mgr.get());
        mgr->registerSchema(kUser, TPendingActionTable::schema());
    }
    // Closes the database and opens it again with a new manager.
    void reopen()
    {
        // The assignment below destroys the old manager, so the registry lets go of it first. The
        // new manager uses the same dataDir, which is how stored rows survive.
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        mgr = std::make_unique<TDatabaseMgr>(dataDir);
        open();
    }
    int rows()
    {
        return DB::Table(mgr.get(), kUser, "PendingActions").countAll(DB::Condition());
    }
    // Stores a row under whatever key is passed, so tests can create keys that keyOf would not
    // form. time is in milliseconds, written as text. A failed ASSERT here ends this helper, not
    // the calling test.
    void putRaw(const std::string& key, int type, const std::string& item, const std::string& time)
    {
        DB::Table table(mgr.get(), kUser, "PendingActions");
        ASSERT_EQ(table.insertOrReplace("TblIdx,ActionType,ItemId,RecordTime,Data",
                                        DB::quote(key) + "," + DB::formatInt(type) + "," + DB::quote(item) + "," +
                                            DB::quote(time) + ",''"),
                  0);
    }
    // apr_time_t counts microseconds, hence the factor: at(2000) becomes the stored timestamp
    // "2000".
    TTimestamp at(int64_t millis) { return TTimestamp(apr_time_t(millis * 1000)); }
    // Every row, ordered by key, as "key/type/item/time/data" joined by " | ".
    std::string dump()
    {
        auto instance = mgr->getInstance(kUser);
        DB::ResultSet result(instance->driverConfig());
        // The inner query sorts before the rows are joined, which makes two dumps comparable as
        // strings. On an empty table group_concat yields a single NULL, which becomes an empty
        // string below.
        instance->select(result, "SELECT group_concat(TblIdx||'/'||ActionType||'/'||ItemId||'/'||RecordTime||'/'||"
                                 "Data, ' | ') FROM (SELECT * FROM PendingActions ORDER BY TblIdx);");
        return result.rowCount() == 1 && result.getEntry(0) ? std::string(result.getEntry(0)) : std::string();
    }
};

TEST_F(PendingActions, SurviveReopenAndReplayByGroup)
{
    for (int type : {13, 4, 1, 12, 11, 8})
        CountingAction(type, kUser, "item" + std::to_string(type)).save();
    // The quote in the item, and the quote and bar in the data, must come back unchanged, which
    // shows that values are escaped on the way in.
    CountingAction withData(TPENDING_WEB_SEND_INVITE, kUser, "it's");
    withData.setData("<a>it's | ok</a>");
    withData.save();
    reopen();

    TPendingAction::List group0 = TPendingAction::findByGroup(kUser, 0);
    // The actions were saved in a different order, so the result is sorted by type.
    EXPECT_EQ(typesOf(group0), (std::vector<int>{1, 2, 4, 8, 11}));
    TPendingAction::List group1 = TPendingAction::findByGroup(kUser, 1);
    EXPECT_EQ(typesOf(group1), (std::vector<int>{12, 13}));
    for (const auto& action : group0)
        EXPECT_NE(dynamic_cast<CountingAction*>(action.get()), nullptr);
    for (const auto& action : group1)
        EXPECT_NE(dynamic_cast<OtherAction*>(action.get()), nullptr);

    // Index 1 is the invite because the list is sorted by type and the invite has type 2.
    TPendingAction& invite = *group0[1];
    EXPECT_EQ(invite.getItemId(), "it's");
    EXPECT_EQ(invite.getLocalUser(), kUser);
    EXPECT_EQ(invite.getData(), "<a>it's | ok</a>");
    EXPECT_EQ(invite.getTimestamp(), withData.getTimestamp());

    TPendingAction::executeAll(group0);
    EXPECT_EQ(CountingAction::runs(), (std::map<int, int>{{1, 1}, {2, 1}, {4, 1}, {8, 1}, {11, 1}}));
    TPendingAction::executeAll(group1);
    TPendingAction::executeAll({});
    // Five types from group 0 and two from group 1; the empty list adds none.
    EXPECT_EQ(CountingAction::runs().size(), 7u);
    // Replaying leaves them stored: only the delivery clears.
    EXPECT_EQ(rows(), 7);
    for (const auto& action : group0)
        action->clear();
    EXPECT_TRUE(TPendingAction::findByGroup(kUser, 0).empty());
    EXPECT_EQ(TPendingAction::findByGroup(kUser, 1).size(), 2u);
}

// Item "x1" of type 2 and item "x" of type 12 are two actions.
TEST_F(PendingActions, KeysOfItemAndTypeDoNotCollide)
{
    // Joined without a separator, "x1" with 2 and "x" with 12 would both give "x12". The "#" in
    // the key keeps them apart, even when an item contains one itself: "x#1" of type 1 becomes
    // "x#1#1".
    CountingAction(TPENDING_WEB_SEND_INVITE, kUser, "x1").save();
    CountingAction(TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, kUser, "x").save();
    CountingAction(TPENDING_WEB_QUERY_USER, kUser, "x#1").save();
    reopen();
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(typesOf(TPendingAction::findByItemId(kUser, "x1")), std::vector<int>{2});
    EXPECT_EQ(typesOf(TPendingAction::findByItemId(kUser, "x")), std::vector<int>{12});
    EXPECT_EQ(typesOf(TPendingAction::findByItemId(kUser, "x#1")), std::vector<int>{1});
    EXPECT_EQ(TPendingActionTable::keyOf("x", 12), "x#12");
    EXPECT_NE(TPendingActionTable::keyOf("x1", 2), TPendingActionTable::keyOf("x", 12));
}

TEST_F(PendingActions, RowsKeyedTheOldWayAreReadClearedAndReplaced)
{
    // The old keys are item and type run together, with no "#" between them.
    putRaw("y5", 5, "y", "1000");
    putRaw("z7", 7, "z", "1000");
    // An old key shared by item "x1" of type 2 and item "x" of type 12; the
    // row is x1's.
    putRaw("x12", 2, "x1", "1000");
    EXPECT_EQ(typesOf(TPendingAction::findByGroup(kUser, 0)), (std::vector<int>{2, 5, 7}));

    // Saving y's new action replaces its old row; x's action leaves x1's alone.
    CountingAction(5, kUser, "y", at(2000)).save();
    // The old key for this action would be "x12", which x1's row holds. Removing an old row
    // therefore has to match item and type, not just the key.
    CountingAction(12, kUser, "x", at(2000)).save();
    TPendingAction::List ys = TPendingAction::findByItemId(kUser, "y");
    ASSERT_EQ(ys.size(), 1u);
    EXPECT_EQ(ys[0]->getTimestamp(), "2000");
    EXPECT_EQ(TPendingAction::findByItemId(kUser, "x1").size(), 1u);

    // An action made from an old row clears exactly that row.
    TPendingAction::List zs = TPendingAction::findByItemId(kUser, "z");
    ASSERT_EQ(zs.size(), 1u);
    EXPECT_TRUE(zs[0]->exists());
    zs[0]->clear();
    EXPECT_TRUE(TPendingAction::findByItemId(kUser, "z").empty());
    // Left are x1's old row and the new rows of x and y.
    EXPECT_EQ(rows(), 3);
}

TEST_F(PendingActions, ABatchSavedTogetherLeavesTheRowsOfSavingEachInTurn)
{
    // Seed and batch are lambdas because the same start and the same actions are needed twice,
    // once for saving in turn and once for saveAll.
    auto seed = [this] {
        putRaw("y5", 5, "y", "1000");  // y's old row: replaced
        putRaw("x12", 2, "x1", "1000"); // x1's, under the key x's type 12 would have had
        putRaw("w#5", 5, "w", "1000");  // w's new-keyed row: replaced
    };
    auto batch = [this] {
        std::vector<std::unique_ptr<TPendingAction>> actions;
        actions.push_back(std::make_unique<CountingAction>(5, kUser, "y", at(2000)));
        actions.push_back(std::make_unique<CountingAction>(12, kUser, "x", at(2000)));
        actions.push_back(std::make_unique<CountingAction>(5, kUser, "w", at(2000)));
        actions.push_back(std::make_unique<CountingAction>(1, kUser, "it's", at(2000)));
        actions.back()->setData("<a>it's | ok</a>");
        // The same item and type twice: the later one stays.
        actions.push_back(std::make_unique<CountingAction>(1, kUser, "v", at(2000)));
        actions.push_back(std::make_unique<CountingAction>(1, kUser, "v", at(3000)));
        return actions;
    };
    seed();
    for (const auto& action : batch())
        action->save();
    const std::string eachInTurn = dump();
    // Rows sort by key, and "#" comes before digits, so "x#12" stands ahead of "x12". The second
    // action for v won with time 3000.
    EXPECT_EQ(eachInTurn, "it's#1/1/it's/2000/<a>it's | ok</a> | v#1/1/v/3000/ | w#5/5/w/2000/ | "
                          "x#12/12/x/2000/ | x12/2/x1/1000/ | y#5/5/y/2000/");

    // An empty condition on the plain table removes every row, so the second run starts from the
    // same state as the first.
    ASSERT_EQ(DB::Table(mgr.get(), kUser, "PendingActions").deleteWhere(""), 0);
    EXPECT_EQ(rows(), 0);
    seed();
    TPendingActionTable(kUser).saveAll(batch());
    EXPECT_EQ(dump(), eachInTurn);
}

TEST_F(PendingActions, OldKeyedRowsAnywhereInALargeBatchGoAsWhenSavingEachInTurn)
{
    // Items "i0".."i519" of type 12: old rows of some of them, at the ends
    // of a batch and around every few hundred, and one old key "i1012" that
    // item "i101" of type 2 holds, not item "i10" of type 12. Then the same
    // amid many other rows whose keys sort among the batch's old keys.
    const int count = 520;
    // Runs once with little but the batch's own rows in the table and once among 300 unrelated
    // ones.
    for (const int others : {0, 300}) {
        auto seed = [this, others] {
            for (int at : {0, 1, 255, 256, 257, 511, 512, 519})
                putRaw("i" + std::to_string(at) + "12", 12, "i" + std::to_string(at), "1000");
            putRaw("i1012", 2, "i101", "1000");
            // A row already under the new key; it is overwritten, not added to.
            putRaw("i7#12", 12, "i7", "1000");
            // Keys such as "i2f0#3" sort after those starting with "i29" and before those starting
            // with "i3". They lie inside the range of the batch's old keys and must still survive.
            for (int i = 0; i < others; ++i)
                putRaw("i2f" + std::to_string(i) + "#3", 3, "i2f" + std::to_string(i), "1000");
        };
        auto batch = [this] {
            std::vector<std::unique_ptr<TPendingAction>> actions;
            for (int i = 0; i < count; ++i)
                actions.push_back(std::make_unique<OtherAction>(12, kUser, "i" + std::to_string(i), at(2000)));
            return actions;
        };

        ASSERT_EQ(DB::Table(mgr.get(), kUser, "PendingActions").deleteWhere(""), 0);
        seed();
        for (const auto& action : batch())
            action->save();
        const std::string eachInTurn = dump();
        // The 520 items of the batch, the row of i101 and the unrelated rows. The eight old rows
        // are gone and "i7#12" was replaced in place.
        EXPECT_EQ(rows(), count + 1 + others);
        // The separator put in front lets the first row match too, and ties each key to the start
        // of a row.
        for (const char* gone : {"i012/", "i112/", "i25512/", "i25612/", "i25712/", "i51112/", "i51212/", "i51912/"})
            EXPECT_EQ((" | " + eachInTurn).find(std::string(" | ") + gone), std::string::npos) << gone << others;
        EXPECT_NE(eachInTurn.find(" | i1012/2/i101/1000/ | "), std::string::npos) << others;

        ASSERT_EQ(DB::Table(mgr.get(), kUser, "PendingActions").deleteWhere(""), 0);
        seed();
        TPendingActionTable(kUser).saveAll(batch());
        EXPECT_EQ(dump(), eachInTurn) << others;
    }
}

TEST_F(PendingActions, ARepeatedItemInALargeBatchKeepsItsLastActionAsWhenSavingEachInTurn)
{
    // 150 actions (two groups of one insert and a rest): items repeat
    // within a group, across groups and into the rest, with other times and
    // data each time.
    auto batch = [this] {
        std::vector<std::unique_ptr<TPendingAction>> actions;
        for (int i = 0; i < 150; ++i) {
            // Every third action takes a small item number, which makes the repeats. For example,
            // i = 126 and i = 132 both give item 18 and type 1, so the data of 132 must remain.
            const int item = i % 3 == 0 ? i / 7 : i;
            actions.push_back(std::make_unique<CountingAction>(1 + i % 2, kUser, "r" + std::to_string(item),
                                                               at(1000 + i)));
            actions.back()->setData("<d>" + std::to_string(i) + "</d>");
        }
        return actions;
    };
    for (const auto& action : batch())
        action->save();
    const std::string eachInTurn = dump();
    // The 100 actions with i not divisible by 3 have distinct keys. The other 50 give 43 distinct
    // keys, 14 of which are among those 100, so 100 + 43 - 14 = 129.
    EXPECT_EQ(rows(), 129);
    // Item 18 of type 1: once in the second group, last in the rest.
    EXPECT_NE(eachInTurn.find("r18#1/1/r18/1132/<d>132</d>"), std::string::npos) << eachInTurn;

    ASSERT_EQ(DB::Table(mgr.get(), kUser, "PendingActions").deleteWhere(""), 0);
    TPendingActionTable(kUser).saveAll(batch());
    EXPECT_EQ(dump(), eachInTurn);
}

TEST_F(PendingActions, NewerActionOfItemAndTypeReplacesTheOlder)
{
    CountingAction older(TPENDING_P2P_SPACE_ADD, kUser, "space", at(1000));
    CountingAction newer(TPENDING_P2P_SPACE_ADD, kUser, "space", at(2000));
    older.save();
    newer.save();
    EXPECT_EQ(rows(), 1);
    // Both actions share one key, so exists() must compare the timestamp as well: the row now
    // belongs to the newer action.
    EXPECT_FALSE(older.exists());
    EXPECT_TRUE(newer.exists());

    TLogCapture log("Zorbel.RT.DB.PendingActions");
    // Clearing an outdated action removes nothing and leaves a debug message. This keeps a late
    // delivery of the old action from dropping the new one.
    older.clear();
    EXPECT_TRUE(log.contains("Pending Action/Timestamp not found.  Perhaps there is a newer one.", "DEBUG"))
        << log.all();
    EXPECT_TRUE(newer.exists());
    newer.clear();
    EXPECT_TRUE(log.contains("Cleared pending action Type=P2P_SPACE_ADD itemid=space timestamp=2000", "DEBUG"))
        << log.all();
    EXPECT_EQ(rows(), 0);

    // Made within one millisecond: either clears the stored row.
    CountingAction first(TPENDING_P2P_SPACE_ADD, kUser, "space", at(3000));
    CountingAction second(TPENDING_P2P_SPACE_ADD, kUser, "space", at(3000));
    first.save();
    second.save();
    first.clear();
    EXPECT_EQ(rows(), 0);
}

TEST_F(PendingActions, CloneDataAndNames)
{
    CountingAction action(TPENDING_ADDIN_ADD_CALENDAR_EVENT, kUser, "ev1", at(1234));
    TKeyValuePair pair("k", "v");
    action.setDataFromRecord(&pair);
    // A null record leaves the data as it was; the value set just before is still found below.
    action.setDataFromRecord(nullptr);
    EXPECT_EQ(action.getDataDocument()->getValue("/Pair/Value"), "v");

    // Type 13 is registered with OtherAction, and the copy has that class although the original is
    // a CountingAction. Cloning goes through the type's factory, not the object's own class.
    std::unique_ptr<TPendingAction> copy = action.clone();
    EXPECT_NE(dynamic_cast<OtherAction*>(copy.get()), nullptr);
    EXPECT_EQ(copy->getType(), 13);
    EXPECT_EQ(copy->getItemId(), "ev1");
    EXPECT_EQ(copy->getTimestamp(), "1234");
    EXPECT_EQ(copy->getData(), action.getData());

    std::ostringstream text;
    TPendingAction::print(text, action);
    EXPECT_EQ(text.str(), "Type=ADDIN_ADD_CALENDAR_EVENT itemid=ev1 timestamp=1234");
    EXPECT_STREQ(TPendingAction::typeName(0), "UNASSIGNED");
    EXPECT_STREQ(TPendingAction::typeName(9), "P2P_SPACE_DEL");
    // One past the highest type, 13; an unknown type throws, whereas an unknown group below gives
    // an empty list.
    EXPECT_THROW(TPendingAction::typeName(14), std::runtime_error);
    EXPECT_EQ(TPendingAction::typesOfGroup(1), (std::vector<int>{12, 13}));
    EXPECT_TRUE(TPendingAction::typesOfGroup(7).empty());
}

TEST_F(PendingActions, BrokenInvariants)
{
    // An empty user or an empty item is refused on construction, before anything can be stored.
    EXPECT_THROW(CountingAction(1, "", "item"), std::runtime_error);
    EXPECT_THROW(CountingAction(1, kUser, ""), std::runtime_error);
    CountingAction blank;
    EXPECT_THROW(blank.init(TPENDING_UNASSIGNED, kUser, "i", "1", ""), std::runtime_error);
    EXPECT_THROW(blank.save(), std::runtime_error);
    EXPECT_EQ(rows(), 0);

    // A stored type without a factory: no clone, no loading.
    CountingAction spaceDel;
    // Initialising and saving need no factory, so this row does get stored. Cloning it or finding
    // it by item throws, while the search by group passes over it.
    spaceDel.init(TPENDING_P2P_SPACE_DEL, kUser, "s", "1", "");
    EXPECT_THROW(spaceDel.clone(), std::runtime_error);
    spaceDel.save();
    EXPECT_THROW(TPendingAction::findByItemId(kUser, "s"), std::runtime_error);
    // Groups load registered types only.
    EXPECT_TRUE(TPendingAction::findByGroup(kUser, 0).empty());
}

}
