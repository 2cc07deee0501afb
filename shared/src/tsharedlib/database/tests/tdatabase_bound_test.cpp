/*
 * Runs statements with bound values against a real database and checks that they leave the same
 * rows as the same values written into the SQL text. The tests go from single statements on an
 * instance, through batches and transactions, up to plain and observed tables that build the SQL
 * themselves. The fixture gives each test a table t, and results are read back with separate
 * selects, so what counts is what was stored and not what a call reported. A return of 0 means
 * success throughout.
 */
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/tdatabase_value.h"
#include "database/tdatabaseinstance.h"
#include "database/tobservedtable.h"
#include "tstorefixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using DB = TDatabase;

// Fixture with a table t in database "u". Tests write through the instance and read single rows
// back with stored().
class Bound : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        instance = mgr->getInstance("u");
        int rows = 0;
        // Column v has no declared type, so SQLite stores a value there with the type it was bound
        // with; n is INTEGER, so values that can be integers are converted on the way in. Tests on
        // exact types use v, tests on conversion use n.
        ASSERT_EQ(instance->execute(rows, "CREATE TABLE t (k INTEGER PRIMARY KEY, v, n INTEGER);"), 0);
    }

    // typeof(v), v as text (hex for a blob) and length(v) of row k.
    std::vector<std::string> stored(int k)
    {
        // A result set stands on its first row straight after select, so getString needs no
        // nextRow before it. A missing row gives an empty vector, which can never equal the three
        // strings a caller expects.
        DB::ResultSet result(instance->driverConfig());
        EXPECT_EQ(instance->select(result, "SELECT typeof(v), CASE typeof(v) WHEN 'blob' THEN hex(v) ELSE v END, "
                                           "length(v) FROM t WHERE k=" + std::to_string(k) + ";"), 0);
        if (result.rowCount() != 1)
            return {};
        return {result.getString(0), result.getString(1), result.getString(2)};
    }

    std::shared_ptr<TDatabaseInstance> instance;
};

// Inserts each value under its index as key and compares type, content and length. The type is
// needed because a null and an empty text both read back as ""; the length also differs, "" for
// null and "0" for empty text.
TEST_F(Bound, ValuesRoundTripExactlyWhateverTheyHold)
{
    const std::string large(1 << 20, 'x');
    // The explicit length 3 keeps the byte after the zero; built from the literal alone, the
    // string would end at "a". As hex the blob must read 610062.
    const std::string nul("a\0b", 3);
    struct Case
    {
        DB::Value value;
        std::vector<std::string> expected;
    };
    // Expected lengths count characters for text and bytes for blobs: the accented word takes five
    // bytes in UTF-8 but has length 3. For an integer, length counts its digits and sign, so the
    // smallest 64-bit value gives 20. That value is written as a subtraction because its positive
    // part does not fit a signed 64-bit literal.
    const std::vector<Case> cases = {
        {DB::Value::text("it's \"quoted\"; DROP TABLE t; --"), {"text", "it's \"quoted\"; DROP TABLE t; --", "31"}},
        {DB::Value::text("''"), {"text", "''", "2"}},
        {DB::Value::text(""), {"text", "", "0"}},
        {DB::Value::text("?"), {"text", "?", "1"}},
        {DB::Value::text("\xc3\xa9t\xc3\xa9"), {"text", "\xc3\xa9t\xc3\xa9", "3"}},
        {DB::Value::null(), {"null", "", ""}},
        {DB::Value::integer(-9223372036854775807LL - 1), {"integer", "-9223372036854775808", "20"}},
        {DB::Value::blob(nul), {"blob", "610062", "3"}},
        {DB::Value::blob(""), {"blob", "", "0"}},
        {DB::Value::text(large), {"text", large, std::to_string(large.size())}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        int rows = 0;
        ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v) VALUES (?,?);",
                                    {DB::Value::integer(int64_t(i)), cases[i].value}),
                  0)
            << i;
        EXPECT_EQ(rows, 1);
        EXPECT_EQ(stored(int(i)), cases[i].expected) << i;
    }
}

TEST_F(Bound, IntegerLiteralsStoreAsTheirLiteralWould)
{
    // Each literal goes in once written into the text and once bound; both
    // rows must read back alike.
    const std::vector<std::string> literals = {"0", "-0", "007", "-42", "9223372036854775807",
                                               "99999999999999999999"};
    // Two keys are used per literal, the odd one for the written row and the next even one for the
    // bound row: "0" takes 1 and 2, "-0" takes 3 and 4. The select from key - 1 therefore covers
    // just the current pair, written row first.
    int key = 0;
    for (const std::string& literal : literals) {
        int rows = 0;
        ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,n) VALUES (" + std::to_string(++key) + "," + literal +
                                              ");"),
                  0);
        ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,n) VALUES (?,?);",
                                    {DB::Value::integer(++key), DB::Value::fromIntegerLiteral(literal)}),
                  0);
        DB::ResultSet result(instance->driverConfig());
        ASSERT_EQ(instance->select(result, "SELECT typeof(n), n FROM t WHERE k>=" + std::to_string(key - 1) +
                                               " ORDER BY k;"),
                  0);
        ASSERT_EQ(result.rowCount(), 2);
        // The written row sets the expectation, so the test does not fix what the database makes
        // of odd forms. "007" becomes 7, and the twenty nines, too large for 64 bits, must end up
        // with the same type and text either way.
        const std::string type = result.getString(0), text = result.getString(1);
        result.nextRow();
        EXPECT_EQ(result.getString(0), type) << literal;
        EXPECT_EQ(result.getString(1), text) << literal;
    }
}

TEST_F(Bound, LiteralFormsMatchTheBoundValues)
{
    // Values and literals run in parallel: entry i of one belongs to entry i of the other. The
    // blob has an explicit length because it starts with a zero byte.
    const std::vector<DB::Value> values = {DB::Value::text("it's"), DB::Value::null(), DB::Value::integer(-3),
                                           DB::Value::blob(std::string("\x00\xff", 2))};
    const std::vector<std::string> literals = {"'it''s'", "NULL", "-3", "X'00FF'"};
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].literal(), literals[i]);
        // The literal form goes under key 2i and the bound form under 2i + 1, so i = 1 uses 2 and
        // 3 and no pair meets another.
        int rows = 0;
        ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v) VALUES (" + std::to_string(2 * i) + "," +
                                              values[i].literal() + ");"),
                  0);
        ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v) VALUES (?,?);",
                                    {DB::Value::integer(int64_t(2 * i + 1)), values[i]}),
                  0);
        EXPECT_EQ(stored(int(2 * i)), stored(int(2 * i + 1))) << literals[i];
    }
}

TEST_F(Bound, AStatementRunsAgainWithOtherValuesAndRefusesAMismatch)
{
    // The same text runs three times with new values; if a value stuck from an earlier run, the
    // key would clash or row 2 would not hold "v2".
    int rows = 0;
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v) VALUES (?,?);",
                                    {DB::Value::integer(k), DB::Value::text("v" + std::to_string(k))}),
                  0);
    EXPECT_EQ(stored(2), (std::vector<std::string>{"text", "v2", "2"}));
    // Too few or too many values, two statements in one text, a clash with a
    // stored key: each is refused and the connection stays usable.
    EXPECT_NE(instance->execute(rows, "INSERT INTO t(k,v) VALUES (?,?);", {DB::Value::integer(9)}, true), 0);
    EXPECT_NE(instance->execute(rows, "INSERT INTO t(k) VALUES (?);",
                                {DB::Value::integer(9), DB::Value::integer(9)}, true),
              0);
    EXPECT_NE(instance->execute(rows, "INSERT INTO t(k) VALUES (?); DELETE FROM t;", {DB::Value::integer(9)}, true),
              0);
    EXPECT_NE(instance->execute(rows, "INSERT INTO t(k) VALUES (?);", {DB::Value::integer(1)}, true), 0);
    DB::ResultSet result(instance->driverConfig());
    // Still the three rows 0, 1 and 2: a refused insert that had left its row would give 4, and
    // the trailing DELETE, had it run, would have emptied the table.
    ASSERT_EQ(instance->select(result, "SELECT count(*) FROM t;"), 0);
    EXPECT_EQ(result.getString(0), "3");
    // Values are bound in the order of the question marks, "w" to v and 1 to k, so rows 1 and 2
    // change and the count is 2.
    ASSERT_EQ(instance->execute(rows, "UPDATE t SET v=? WHERE k>=?;", {DB::Value::text("w"), DB::Value::integer(1)}),
              0);
    EXPECT_EQ(rows, 2);
}

TEST_F(Bound, ARowBatchIsOneTransactionThatAFailingRowRollsBack)
{
    // Keys are 0, 1 and 0. The first two rows are valid by themselves, so a count of 0 afterwards
    // shows that they were undone together with the failing third.
    std::vector<DB::ValueList> rows(3);
    for (int k = 0; k < 3; ++k) {
        rows[k].addInt(k == 2 ? 0 : k); // the last one clashes with the first
        rows[k].addText("r" + std::to_string(k));
    }
    int changed = 0;
    EXPECT_NE(instance->executeRows(changed, "INSERT INTO t(k,v) VALUES (?,?);", rows), 0);
    DB::ResultSet none(instance->driverConfig());
    ASSERT_EQ(instance->select(none, "SELECT count(*) FROM t;"), 0);
    EXPECT_EQ(none.getString(0), "0");
    // Without the clashing row the same batch must pass, which also shows that the failed one left
    // no transaction open or key behind.
    rows.pop_back();
    ASSERT_EQ(instance->executeRows(changed, "INSERT INTO t(k,v) VALUES (?,?);", rows), 0);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(stored(1), (std::vector<std::string>{"text", "r1", "2"}));
}

TEST_F(Bound, ManyDistinctStatementsStayCorrectPastTheCache)
{
    // More texts than the cache keeps: evicted ones are prepared anew.
    int rows = 0;
    // The key is part of the text, so each round runs 100 different statements; the second round
    // repeats the texts of the first with another value. OR REPLACE is needed because the keys
    // exist by then.
    TDatabaseInstance::Transaction transaction(*instance);
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 100; ++k)
            ASSERT_EQ(instance->execute(rows, "INSERT OR REPLACE INTO t(k,v) VALUES (" + std::to_string(k) + ",?);",
                                        {DB::Value::integer(round)}),
                      0);
    ASSERT_EQ(transaction.commit(), 0);
    DB::ResultSet result(instance->driverConfig());
    ASSERT_EQ(instance->select(result, "SELECT count(*), sum(v) FROM t;"), 0);
    // One row per key and, after the second round, a 1 in each, so both count and sum are 100. A
    // statement run under the wrong text or with the old value 0 would lower one of them.
    EXPECT_EQ(result.getString(0), "100");
    EXPECT_EQ(result.getString(1), "100");
}

// Table for the observed tests. The inserts name only Key and Text; lastmod and deleted are
// expected to be filled in by the observed table.
class Shelf : public DB::TableSchema
{
public:
    Shelf() : DB::TableSchema("Shelf", true)
    {
        addColumn("lastmod", DB::INTEGER);
        addColumn("deleted", DB::INTEGER);
        addColumn("Key", DB::TEXT);
        addColumn("Text", DB::TEXT);
        setPrimaryKey("Key");
    }
};

// The observed Shelf table of database "u", with its update times.
std::unique_ptr<TObservedTable> openShelf(TDatabaseMgr& mgr)
{
    // Static, so the schema object outlives this call. Both schemas are registered before the
    // table is opened, since the update times live in a table of their own in the same database.
    static const Shelf shelf;
    mgr.registerSchema("u", shelf);
    mgr.registerSchema("u", TObservedTable::UpdateTimeTable::schema());
    return std::make_unique<TObservedTable>(&mgr, "u", "Shelf");
}

TEST_F(Bound, AnObservedTableStampsBoundRowsLikeWrittenOnes)
{
    std::unique_ptr<TObservedTable> shelf = openShelf(*mgr);
    TObservedTable& table = *shelf;
    // Two rows go in as a batch and a third singly, so both insert paths are checked for the same
    // stamps. The quote and the null would show a value pasted into the text wrongly.
    std::vector<DB::ValueList> rows(2);
    rows[0].addText("a");
    rows[0].addText("x'y");
    rows[1].addText("b");
    rows[1].addNull();
    ASSERT_EQ(table.insertValueRows("Key,Text", rows, false), 0);
    DB::ValueList one;
    one.addText("c");
    one.addText("z");
    ASSERT_EQ(table.insertValues("Key,Text", one, false, false), 0);
    DB::ResultSet result(table.driverConfig());
    // lastmod is compared with 0 inside the query because its real value depends on the clock; the
    // expected column is then a fixed "1".
    ASSERT_EQ(table.instance()->select(result, "SELECT Key,Text,lastmod>0,deleted,typeof(Text) FROM Shelf ORDER BY Key;"),
              0);
    ASSERT_EQ(result.rowCount(), 3);
    const std::vector<std::vector<std::string>> expected = {
        {"a", "x'y", "1", "0", "text"}, {"b", "", "1", "0", "null"}, {"c", "z", "1", "0", "text"}};
    for (const auto& row : expected) {
        std::vector<std::string> got;
        for (int c = 0; c < 5; ++c)
            got.push_back(result.getString(c));
        EXPECT_EQ(got, row);
        result.nextRow();
    }
    // The inserts must also have recorded an update time for Shelf, which a separate reader of the
    // times table sees as later than 0.
    TObservedTable::UpdateTimeTable times(mgr.get(), "u");
    EXPECT_TRUE(times.changedSince("Shelf", TTimestamp(0)));
}

class Ledger : public DB::TableSchema
{
public:
    Ledger() : DB::TableSchema("Ledger")
    {
        addColumn("Key", DB::TEXT);
        addColumn("N", DB::INTEGER);
        setPrimaryKey("Key");
    }
};

// Each condition deletes twice from the same four rows, first through deleteMatching and then as
// plain text through deleteWhere, and both must leave the same keys. The case table also fixes
// which conditions can be split into a text and one value to bind.
TEST_F(Bound, AConditionDeletesTheSameRowsBoundAsWrittenOut)
{
    static const Ledger ledger;
    mgr->registerSchema("u", ledger);
    DB::Table table(mgr.get(), "u", "Ledger");
    const std::vector<std::pair<std::string, int>> rows = {{"a", 1}, {"it's", 2}, {"x' OR '1'='1", 3}, {"?", 4}};
    // Empties and refills the table, so each deletion starts from the same rows. The ASSERT macros
    // return from the enclosing function, here only the lambda, which must therefore return void.
    auto fill = [&] {
        int changed = 0;
        ASSERT_EQ(table.instance()->execute(changed, "DELETE FROM Ledger;"), 0);
        for (const auto& row : rows) {
            DB::ValueList values;
            values.addText(row.first);
            values.addInt(row.second);
            ASSERT_EQ(table.insertValues("Key,N", values, false, false), 0);
        }
    };
    // Lists the remaining keys in order of N, so a deleted row shows as a gap: without "it's" the
    // list is [a][x' OR '1'='1][?]. It uses EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    auto left = [&] {
        DB::ResultSet result(table.driverConfig());
        EXPECT_EQ(table.instance()->select(result, "SELECT Key FROM Ledger ORDER BY N;"), 0);
        std::string keys;
        for (int i = 0; i < result.rowCount(); ++i, result.nextRow())
            keys += "[" + result.getString(0) + "]";
        return keys;
    };
    // Assigning plain text must drop the column and value the condition was built with. If they
    // stayed, the row "a" would be deleted instead of "?", whose question mark here is quoted data
    // and not a placeholder.
    DB::Condition reassigned("Key", DB::EQUAL, "a");
    reassigned = std::string("Key='?'");
    struct Case
    {
        DB::Condition condition;
        bool bindable;
        std::string left;
    };
    // A single equality is bindable, and joining it with an empty condition keeps it so. Two
    // joined comparisons, a GREATER and free text are not, yet must delete correctly: N greater
    // than 2 removes 3 and 4 and leaves [a][it's].
    const std::vector<Case> cases = {
        {DB::Condition("Key", DB::EQUAL, "it's"), true, "[a][x' OR '1'='1][?]"},
        {DB::Condition("Key", DB::EQUAL, "x' OR '1'='1"), true, "[a][it's][?]"},
        {DB::Condition("N", DB::EQUAL, 3), true, "[a][it's][?]"},
        // Text against an integer column: converted alike in both forms.
        {DB::Condition("N", DB::EQUAL, "4"), true, "[a][it's][x' OR '1'='1]"},
        {DB::Condition("Key", DB::EQUAL, "none"), true, "[a][it's][x' OR '1'='1][?]"},
        {DB::Condition().andWith(DB::Condition("Key", DB::EQUAL, "a")), true, "[it's][x' OR '1'='1][?]"},
        {DB::Condition("Key", DB::EQUAL, "a").andWith(DB::Condition("N", DB::EQUAL, 1)), false,
         "[it's][x' OR '1'='1][?]"},
        {DB::Condition("Key", DB::EQUAL, "a").orWith("N=2"), false, "[x' OR '1'='1][?]"},
        {DB::Condition::allOf({DB::Condition(), DB::Condition("Key", DB::EQUAL, "a")}), true, "[it's][x' OR '1'='1][?]"},
        {DB::Condition::allOf({DB::Condition("Key", DB::EQUAL, "a"), DB::Condition("N", DB::EQUAL, 1)}), false,
         "[it's][x' OR '1'='1][?]"},
        {DB::Condition("N", DB::GREATER, 2), false, "[a][it's]"},
        {reassigned, false, "[a][it's][x' OR '1'='1]"},
    };
    for (const Case& c : cases) {
        std::string text;
        DB::Value value;
        EXPECT_EQ(c.condition.bindable(text, value), c.bindable) << c.condition.text();
        fill();
        ASSERT_EQ(table.deleteMatching(c.condition), 0) << c.condition.text();
        EXPECT_EQ(left(), c.left) << c.condition.text();
        // The first deletion has changed the table, so it is filled again before the written form
        // runs.
        fill();
        ASSERT_EQ(table.deleteWhere(c.condition.text()), 0);
        EXPECT_EQ(left(), c.left) << "written out: " << c.condition.text();
    }
}

TEST_F(Bound, AnObservedTableMarksMatchingRowsDeleted)
{
    std::unique_ptr<TObservedTable> shelf = openShelf(*mgr);
    TObservedTable& table = *shelf;
    for (const char* key : {"a", "b"}) {
        DB::ValueList values;
        values.addText(key);
        values.addText("x");
        ASSERT_EQ(table.insertValues("Key,Text", values, false, false), 0);
    }
    // In an observed table a matching delete keeps the row and sets its deleted column, so both
    // rows are still there and only "a" carries a 1.
    ASSERT_EQ(table.deleteMatching(DB::Condition("Key", DB::EQUAL, "a")), 0);
    DB::ResultSet result(table.driverConfig());
    ASSERT_EQ(table.instance()->select(result, "SELECT Key,deleted FROM Shelf ORDER BY Key;"), 0);
    ASSERT_EQ(result.rowCount(), 2);
    EXPECT_EQ(result.getString(1), "1");
    result.nextRow();
    EXPECT_EQ(result.getString(1), "0");
}
}
