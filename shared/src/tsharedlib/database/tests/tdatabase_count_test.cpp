/*
 * Checks that counting over joined tables gives the same number when joins the count does not need
 * are left out. One test compares the generated SQL text without a database; the other runs the
 * shortened and the whole count over small tables and compares them. Leaving out a LEFT JOIN is
 * sound because it never removes rows from its left side, and the DISTINCT count cancels the rows
 * it repeats.
 */
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/tdatabaseinstance.h"
#include "tstorefixture.h"

#include <string>

namespace {

using DB = TDatabase;

DB::StringList columns(std::initializer_list<const char*> names)
{
    DB::StringList list;
    for (const char* name : names)
        list.add(name);
    return list;
}

class ItemsSchema : public TDatabase::TableSchema
{
public:
    ItemsSchema() : TableSchema("Items")
    {
        addColumn("k", TDatabase::TEXT);
        addColumn("v", TDatabase::TEXT);
        setPrimaryKey("k");
    }
};

// Items (keyed, two without a key), their tags (several per item, one with no item) and notes; "Item"
// is counted, once from its own table and once joined below the tags.
class CheckedCount : public StoreTest
{
protected:
    // IF NOT EXISTS lets the Items statement pass whether or not registering the schema has
    // already created the table. The rows cover the awkward cases: SQLite accepts several NULLs in
    // a TEXT primary key, and a NULL key joins to nothing, not even to another NULL.
    void SetUp() override
    {
        StoreTest::SetUp();
        mgr->registerSchema("c", schemaOf<ItemsSchema>());
        int rows = 0;
        for (const char* statement :
             {"CREATE TABLE IF NOT EXISTS Items (k TEXT PRIMARY KEY, v TEXT);", "CREATE TABLE Tags (k TEXT, w TEXT);",
              "CREATE TABLE Notes (k TEXT, z TEXT, w TEXT);",
              "INSERT INTO Items VALUES ('a','x'),('b','x'),('c','y'),(NULL,'x'),(NULL,'x');",
              "INSERT INTO Tags VALUES ('a','p'),('a','q'),('b','p'),('d','p'),(NULL,'p');",
              "INSERT INTO Notes VALUES ('a','1','n'),('a','2','n'),('a','3','n'),('c','1','n');"})
            ASSERT_EQ(mgr->getInstance("c")->execute(rows, statement), 0) << statement;
    }

    // Item a has two tags and three notes, so the whole join yields it six times and a plain row
    // count would be wrong. Tags contributes no columns and matters only to conditions.
    static DB::SelectList itemsFirst()
    {
        DB::SelectList list("Items");
        list.setColumns(columns({"k", "v"}));
        list.addJoin(true, "Tags", DB::StringList(), "Tags.k=Items.k");
        list.addJoin(true, "Notes", columns({"z"}), "Notes.k=Items.k");
        return list;
    }

    static DB::SelectList tagsFirst()
    {
        DB::SelectList list("Tags");
        list.setColumns(columns({"w"}));
        list.addJoin(true, "Items", columns({"k", "v"}), "Tags.k=Items.k");
        list.addJoin(true, "Notes", columns({"z"}), "Notes.k=Items.k");
        // Index 0 is the list's own table and joins follow from 1, so this counts Items although
        // the list starts from Tags.
        list.setCountTable(1);
        return list;
    }
};

// Joins form a chain from A to B to C, while D hangs on A alone, so the cases can tell a join that
// is needed from one that is not. The condition only decides which joins stay; it does not appear
// in the resulting text.
TEST(StatementText, ACountListKeepsTheTablesTheConditionOrAKeptJoinNames)
{
    DB::SelectList list("A");
    list.setColumns(columns({"k"}));
    list.addJoin(true, "B", columns({"y"}), "B.k=A.k");
    list.addJoin(true, "C", DB::StringList(), "C.j=B.j");
    list.addJoin(true, "D", DB::StringList(), "D.k=A.k");
    struct Case
    {
        size_t counted;
        const char* condition;
        const char* text;
    } cases[] = {
        {0, "", " SELECT  count( DISTINCT A.k )  FROM A"},
        {0, "A.k='1'", " SELECT  count( DISTINCT A.k )  FROM A"},
        {0, "d.K IS NULL", " SELECT  count( DISTINCT A.k )  FROM A LEFT JOIN D ON D.k=A.k "},
        // C's join names B, so B stays with it.
        {0, "C.x=1", " SELECT  count( DISTINCT A.k )  FROM A LEFT JOIN B ON B.k=A.k  LEFT JOIN C ON C.j=B.j "},
        {1, "", " SELECT  count( DISTINCT B.y )  FROM A LEFT JOIN B ON B.k=A.k "},
        // A value that holds a table's name keeps it.
        {0, "A.k='D'", " SELECT  count( DISTINCT A.k )  FROM A LEFT JOIN D ON D.k=A.k "},
    };
    for (const Case& c : cases) {
        list.setCountTable(c.counted);
        DB::SelectList counted = list.countList(c.condition);
        counted.setCount(true);
        EXPECT_EQ(counted.text(), c.text) << c.condition;
    }
    // With no joins no row can be repeated, so a plain count(*) takes the place of the DISTINCT
    // count.
    DB::SelectList single("A");
    single.addColumn("k");
    DB::SelectList alone = single.countList("");
    alone.setCount(true);
    EXPECT_EQ(alone.text(), " SELECT  count(*)  FROM A");
}

TEST_F(CheckedCount, CountsWhatTheWholeJoinCountsForEveryConditionItRuns)
{
    DB::Table items(mgr.get(), "c", "Items");
    DB::Table tags(mgr.get(), "c", "Tags");
    // Unqualified columns of a left-out table fail the short form and are
    // counted over the whole join.
    const char* conditions[] = {"",
                                "Items.v = 'x'",
                                "Tags.w = 'p'",
                                "tags.W = 'q'",
                                "Notes.z = '2'",
                                "z IS NULL",
                                "Items.v = 'x' AND z IS NOT NULL",
                                "Items.k IN (SELECT k FROM Notes)"};
    for (const char* text : conditions) {
        const DB::Condition condition(text);
        // New lists for each condition, so nothing a count does to its list reaches the next one.
        DB::SelectList whole = itemsFirst();
        DB::SelectList tagged = tagsFirst();
        EXPECT_EQ(items.countCheckedCondition(itemsFirst(), condition), items.count(whole, condition)) << text;
        EXPECT_EQ(tags.countCheckedCondition(tagsFirst(), condition), tags.count(tagged, condition)) << text;
    }
    // DISTINCT skips NULL, so the five items count as 3: a, b and c. With v = 'x' four rows match,
    // but two have no key, which leaves a and b.
    DB::SelectList whole = itemsFirst();
    EXPECT_EQ(items.countCheckedCondition(itemsFirst(), DB::Condition()), 3);
    EXPECT_EQ(items.count(whole, DB::Condition("Items.v = 'x'")), 2);
    // Counted from the tags, an item without a tag is not counted.
    EXPECT_EQ(tags.countCheckedCondition(tagsFirst(), DB::Condition()), 2);
    // A column that is not the key is still counted once per value.
    DB::SelectList byValue("Items");
    // Now v is the counted column: its values x, x, y, x, x give 2. The two items without a key
    // both hold x and so count as 1, although counting by key would give 0.
    byValue.setColumns(columns({"v"}));
    byValue.addJoin(true, "Tags", DB::StringList(), "Tags.k=Items.k");
    EXPECT_EQ(items.countCheckedCondition(byValue, DB::Condition()), 2);
    EXPECT_EQ(items.countCheckedCondition(byValue, DB::Condition("Items.k IS NULL")), 1);
}

}
