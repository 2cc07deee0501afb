/*
 * Checks how the rows of a SQLite select come back through a result set, whether it keeps them or
 * hands each one to a callback while the select is still running. The fixture makes an empty table
 * t in the database "u"; a test fills it, selects, and compares the rows flattened into one string
 * such as "[1|a][2|b]". Kept rows are walked with nextRow() after the select, while a callback has
 * to be set with handRowsTo() before it.
 */
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_value.h"
#include "database/tdatabase_statementcache.h"
#include "database/tdatabaseinstance.h"
#include "tstorefixture.h"

#include <apr_dbd.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using DB = TDatabase;

class Rows : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        instance = mgr->getInstance("u");
        int rows = 0;
        // v has no declared type, so SQLite keeps each value in the kind it was written in: 2.0
        // stays a real there, while the INTEGER column n would turn it into 2.
        ASSERT_EQ(instance->execute(rows, "CREATE TABLE t (k INTEGER PRIMARY KEY, v, n INTEGER, s TEXT);"), 0);
    }

    // Every row the select gives, its values joined; "<null>" for no entry.
    static std::string rowsOf(DB::ResultSet& result)
    {
        std::string text;
        // The walk moves the set's own cursor and leaves it past the last row, so a second walk
        // over the same set would find no entries.
        for (int i = 0; i < result.rowCount(); ++i, result.nextRow()) {
            text += "[";
            for (int c = 0; c < result.columnCount(); ++c) {
                const char* entry = result.getEntry(c);
                text += (c ? "|" : "") + (entry ? std::string(entry) : std::string("<null>"));
            }
            text += "]";
        }
        return text;
    }

    // The same rows handed out as the select reads them, each row's values
    // joined as rowsOf joins them; rowCount() counts them as they come.
    static std::string handedRowsOf(DB::ResultSet& result, const std::function<int()>& select)
    {
        std::string text;
        int visited = 0;
        // The callback goes in first and select() runs it once per row, so text is complete when
        // select() returns. It holds references to locals of this function, so the set must not
        // run another select afterwards.
        result.handRowsTo([&] {
            // While the third row is read, rowCount() has to be 3: it counts the rows so far, not
            // a total known beforehand.
            EXPECT_EQ(result.rowCount(), ++visited);
            text += "[";
            for (int c = 0; c < result.columnCount(); ++c) {
                const char* entry = result.getEntry(c);
                text += (c ? "|" : "") + (entry ? std::string(entry) : std::string("<null>"));
            }
            text += "]";
        });
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to give a string.
        EXPECT_EQ(select(), 0);
        EXPECT_EQ(result.handedOutRows(), visited > 0);
        // None is kept.
        EXPECT_EQ(result.getEntry(0), nullptr);
        return text;
    }

    // Unwraps the SQLite connection that APR's database layer holds, for code that takes an
    // sqlite3* itself. The instance still owns it, so it must not be closed by the caller.
    sqlite3* connection() const
    {
        return static_cast<sqlite3*>(apr_dbd_native_handle(instance->driverConfig()->driver, instance->getHandle()));
    }

    std::shared_ptr<TDatabaseInstance> instance;
};

TEST_F(Rows, EachKindOfValueReadsAsItsText)
{
    int rows = 0;
    // Rows 6 and 11 hold the two ends of the 64-bit integer range. The blob in row 4 is the bytes
    // A, NUL, B, NUL.
    ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v) VALUES (1,NULL),(2,''),(3,X''),(4,X'41004200'),(5,1.5),"
                                      "(6,-9223372036854775808),(7,'it''s'),(8,'\xc3\xa9'),(9,0),(10,-7),"
                                      "(11,9223372036854775807),(12,2.0),(13,1e300);"),
              0);
    DB::ResultSet result(instance->driverConfig());
    ASSERT_EQ(instance->select(result, "SELECT k, v FROM t ORDER BY k;"), 0);
    EXPECT_EQ(result.rowCount(), 13);
    EXPECT_EQ(result.columnCount(), 2);
    // An empty blob has no entry, an empty text has ""; a blob reads up to
    // its first NUL.
    EXPECT_EQ(rowsOf(result), "[1|<null>][2|][3|<null>][4|A][5|1.5][6|-9223372036854775808][7|it's][8|\xc3\xa9]"
                              "[9|0][10|-7][11|9223372036854775807][12|2.0][13|1.0e+300]");
    // Past the last row there is no entry.
    result.nextRow();
    EXPECT_EQ(result.getEntry(0), nullptr);
    EXPECT_EQ(result.getEntry(-1), nullptr);
}

TEST_F(Rows, ValuesOfEverySizeBesideNullsReadBackInTheirRowsAndColumns)
{
    // Sizes about the steps at which a value's stored size takes one more byte.
    const std::vector<size_t> sizes = {0, 1, 126, 127, 128, 16382, 16383, 16384, 2097151, 2097152};
    int rows = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Each row repeats a letter of its own, 'a' for row 0 up to 'j' for row 9, so a value
        // taken from the wrong row shows up even where the lengths are close.
        const std::string text(sizes[i], static_cast<char>('a' + i));
        // A NULL before and after each value, and every other row a blob.
        ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v,n,s) VALUES (?,?,NULL,?);",
                                    {DB::Value::integer(int64_t(i)),
                                     i % 2 ? DB::Value::blob(text) : DB::Value::text(text), DB::Value::text(text)}),
                  0);
    }
    DB::ResultSet result(instance->driverConfig());
    // n is NULL in each row and stands on both sides of v, so a wrong step over a missing value
    // would shift what the columns after it read.
    ASSERT_EQ(instance->select(result, "SELECT n, v, n, s, k FROM t ORDER BY k;"), 0);
    ASSERT_EQ(result.rowCount(), static_cast<int>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i, result.nextRow()) {
        const std::string text(sizes[i], static_cast<char>('a' + i));
        EXPECT_EQ(result.getEntry(0), nullptr) << sizes[i];
        // An empty blob has no entry.
        if (i % 2 && text.empty())
            EXPECT_EQ(result.getEntry(1), nullptr);
        else
            EXPECT_EQ(result.getString(1), text) << sizes[i];
        EXPECT_EQ(result.getEntry(2), nullptr) << sizes[i];
        EXPECT_EQ(result.getString(3), text) << sizes[i];
        EXPECT_EQ(result.getString(4), std::to_string(i));
    }
    EXPECT_EQ(result.getEntry(4), nullptr);
}

TEST_F(Rows, EveryRowOfSelectsWhoseRowsComeFromSeveralPlacesReadsItsOwnValues)
{
    int rows = 0;
    ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v,n,s) VALUES (1,'a',10,'x'),(2,'b',20,'y'),(3,NULL,30,'z');"),
              0);
    // In the first case k + 0.5 puts the second part's row for k = 1 at 1.5, between the first
    // part's 1 and 2, so neighbouring rows come from different parts. In the second case the third
    // column is an integer in the last part alone.
    const struct
    {
        const char* select;
        const char* rows;
    } cases[] = {
        // Sorted, the rows of the two parts of a compound select come in
        // turn, each from its part's own values.
        {"SELECT k, v, s FROM t UNION ALL SELECT k + 0.5, s, v FROM t ORDER BY 1;",
         "[1|a|x][1.5|x|a][2|b|y][2.5|y|b][3|<null>|z][3.5|z|<null>]"},
        {"SELECT k, v, s FROM t UNION ALL SELECT n, s, v FROM t UNION ALL SELECT 7, 'c', k FROM t WHERE k < 3;",
         "[1|a|x][2|b|y][3|<null>|z][10|x|a][20|y|b][30|z|<null>][7|c|1][7|c|2]"},
        {"SELECT s, k, n, v FROM t ORDER BY n DESC;", "[z|3|30|<null>][y|2|20|b][x|1|10|a]"},
        // One column, and none.
        {"SELECT v FROM t UNION ALL SELECT s FROM t;", "[a][b][<null>][x][y][z]"},
    };
    for (const auto& c : cases) {
        DB::ResultSet result(instance->driverConfig());
        ASSERT_EQ(instance->select(result, c.select), 0) << c.select;
        EXPECT_EQ(rowsOf(result), c.rows) << c.select;
    }
}

TEST_F(Rows, NoRowsAFailedSelectAndAnotherSelectIntoTheSameSet)
{
    // One set takes the four selects in turn, so rows or columns left over from an earlier one
    // would show.
    DB::ResultSet result(instance->driverConfig());
    ASSERT_EQ(instance->select(result, "SELECT k, v, n FROM t;"), 0);
    EXPECT_EQ(result.rowCount(), 0);
    EXPECT_EQ(result.columnCount(), 3);
    EXPECT_EQ(result.getEntry(0), nullptr);
    int rows = 0;
    ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v) VALUES (1,'a'),(2,'b');"), 0);
    ASSERT_EQ(instance->select(result, "SELECT v FROM t ORDER BY k;"), 0);
    EXPECT_EQ(rowsOf(result), "[a][b]");
    EXPECT_NE(instance->select(result, "SELECT nothing FROM t;"), 0);
    // The failed select also clears the two rows read before it; the set does not fall back to
    // them.
    EXPECT_EQ(result.rowCount(), 0);
    EXPECT_EQ(result.getEntry(0), nullptr);
    EXPECT_NE(instance->select(result, ""), 0);
}

TEST_F(Rows, ABoundConditionSelectsWhatItsTextSelects)
{
    int rows = 0;
    // The stored texts look like SQL themselves: row 3 holds x' OR '1'='1 and row 4 a lone
    // question mark. A value pasted in without quoting, or taken for a placeholder, would change
    // which rows match.
    ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,n,s) VALUES (1,1,'a'),(2,2,'it''s'),(3,NULL,'x'' OR ''1''=''1'),"
                                      "(4,4,'?'),(5,5,'5');"),
              0);
    DB::Condition reassigned("s", DB::EQUAL, "a");
    // Assigning raw text has to drop the column, operator and value set before. If they stayed,
    // the condition would still bind and select row 1 instead of row 4.
    reassigned = std::string("s='?'");
    struct Case
    {
        DB::Condition condition;
        // Whether the condition can be given as text with placeholders and separate values. The
        // cases made from raw text cannot, and joining one raw part to a bindable one makes the
        // whole unbindable.
        bool bound;
        std::string rows;
    };
    // Row 3 has a NULL in n, which no comparison matches: n != 1 gives rows 2, 4 and 5, and
    // IS_NULL is what finds row 3. With n > 1 AND s != '?', the second half then drops row 4.
    const std::vector<Case> cases = {
        {DB::Condition("s", DB::EQUAL, "it's"), true, "[2]"},
        {DB::Condition("s", DB::EQUAL, "x' OR '1'='1"), true, "[3]"},
        {DB::Condition("n", DB::EQUAL, 4), true, "[4]"},
        // Text against an integer column and an integer against text: as
        // the literals compare.
        {DB::Condition("n", DB::EQUAL, "2"), true, "[2]"},
        {DB::Condition("s", DB::EQUAL, int64_t(5)), true, "[5]"},
        {DB::Condition("n", DB::NOT_EQUAL, "1"), true, "[2][4][5]"},
        {DB::Condition("n", DB::GREATER, 2), true, "[4][5]"},
        {DB::Condition("n", DB::IS_NULL, ""), true, "[3]"},
        {DB::Condition("s", DB::LIKE, "%'%"), true, "[2][3]"},
        {DB::Condition("n", DB::GREATER, 1).andWith(DB::Condition("s", DB::NOT_EQUAL, "?")), true, "[2][5]"},
        {DB::Condition().andWith(DB::Condition("k", DB::EQUAL, 1)), true, "[1]"},
        {DB::Condition("n", DB::GREATER, 1).andWith(DB::Condition("s='?'")), false, "[4]"},
        {DB::Condition("k", DB::EQUAL, 1).orWith("k=2"), false, "[1][2]"},
        {DB::Condition::like("s", "x%"), false, "[3]"},
        {reassigned, false, "[4]"},
    };
    for (const Case& c : cases) {
        std::string text;
        std::vector<DB::Value> values;
        EXPECT_EQ(c.condition.bound(text, values), c.bound) << c.condition.text();
        DB::SelectList list("t");
        list.addColumn("k");
        DB::Query query(c.condition, "k");
        DB::ResultSet result(instance->driverConfig());
        ASSERT_EQ(instance->select(result, list, query), 0) << c.condition.text();
        EXPECT_EQ(rowsOf(result), c.rows) << c.condition.text();
        // The same condition once more, as a single statement with its values written into the
        // text; both ways have to agree on the rows.
        DB::ResultSet written(instance->driverConfig());
        ASSERT_EQ(instance->select(written, list.text() + " " + query.text()), 0);
        EXPECT_EQ(rowsOf(written), c.rows) << "written out: " << c.condition.text();
    }
}

TEST_F(Rows, RowsHandedOutAsTheyAreReadHoldWhatKeptRowsHold)
{
    int rows = 0;
    ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v,n,s) VALUES (1,NULL,NULL,''),(2,X'',7,'it''s'),"
                                      "(3,X'41004200',-9223372036854775808,'\xc3\xa9'),(4,1.5,0,NULL),"
                                      "(5,'x',9223372036854775807,'y');"),
              0);
    // At 100000 bytes the value is larger than SQLite's largest page of 65536, so it is stored
    // across several pages.
    const std::string big(100000, 'b');
    ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v,n,s) VALUES (6,?,12,?);",
                                {DB::Value::blob(big), DB::Value::text(big)}),
              0);
    // Texts, numbers, blobs (an empty one has no entry), NULLs; rows from
    // the parts of a compound select; rows that come sorted.
    const char* const selects[] = {
        "SELECT k, v, n, s FROM t ORDER BY k;",
        "SELECT n, v, k FROM t UNION ALL SELECT k + 0.5, s, 'c' FROM t WHERE k < 4;",
        "SELECT s, k FROM t ORDER BY n DESC;",
        "SELECT v FROM t WHERE k > 100;",
    };
    for (const char* select : selects) {
        DB::ResultSet kept(instance->driverConfig());
        ASSERT_EQ(instance->select(kept, select), 0) << select;
        DB::ResultSet handed(instance->driverConfig());
        EXPECT_EQ(handedRowsOf(handed, [&] { return instance->select(handed, select); }), rowsOf(kept)) << select;
    }
}

TEST_F(Rows, ASelectWhileRowsAreHandedOutHasAStatementOfItsOwn)
{
    int rows = 0;
    ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v) VALUES (1,'a'),(2,'b'),(3,'c');"), 0);
    // The same bound select inside the outer one's rows, whose statement is
    // the cache's: each reads all its rows.
    const std::string text = "SELECT v FROM t WHERE k > ? ORDER BY k;";
    DB::ResultSet outer(instance->driverConfig());
    std::string seen;
    outer.handRowsTo([&] {
        seen += outer.getEntry(0);
        DB::ResultSet inner(instance->driverConfig());
        ASSERT_EQ(instance->select(inner, text, {DB::Value::integer(0)}), 0);
        seen += "(" + rowsOf(inner) + ")";
    });
    ASSERT_EQ(instance->select(outer, text, {DB::Value::integer(0)}), 0);
    // Each outer row is followed by a complete inner read, and the outer select then goes on to
    // its next row. With one shared statement the inner run would reset the outer one.
    EXPECT_EQ(seen, "a([a][b][c])b([a][b][c])c([a][b][c])");

    // A cache full while its oldest statement still steps keeps that one.
    TDatabaseStatementCache cache(connection(), 1);
    DB::ResultSet first(instance->driverConfig());
    seen.clear();
    first.handRowsTo([&] {
        seen += first.getEntry(0);
        DB::ResultSet other(instance->driverConfig());
        ASSERT_EQ(cache.select("SELECT k FROM t WHERE k = ?;", {DB::Value::integer(2)}, other), 0);
        seen += rowsOf(other);
    });
    // k > 1 leaves b and c, and during each of them the inner select adds [2]. If the cache gave
    // up the statement still stepping to make room for the inner one, the outer read could not go
    // on to c.
    ASSERT_EQ(cache.select(text, {DB::Value::integer(1)}, first), 0);
    EXPECT_EQ(seen, "b[2]c[2]");
}

TEST_F(Rows, AReaderOfHandedOutRowsThatThrowsLeavesNoReadGoing)
{
    int rows = 0;
    ASSERT_EQ(instance->execute(rows, "INSERT INTO t(k,v) VALUES (1,'a'),(2,'b');"), 0);
    const std::string bound = "SELECT v FROM t WHERE k > ? ORDER BY k;";
    DB::ResultSet result(instance->driverConfig());
    result.handRowsTo([] { throw std::runtime_error("no more"); });
    // A kept statement and one prepared for the read alone.
    EXPECT_THROW(instance->select(result, bound, {DB::Value::integer(0)}), std::runtime_error);
    EXPECT_THROW(instance->select(result, "SELECT v FROM t;"), std::runtime_error);
    // Another connection commits at once: no read of ours holds the file.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(instance->getPath().c_str(), &other), SQLITE_OK);
    // This connection has no busy timeout, so a read lock left behind would make the insert fail
    // at once instead of waiting.
    EXPECT_EQ(sqlite3_exec(other, "INSERT INTO t(k,v) VALUES (3,'c');", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // A new set, because the first one still has the throwing callback.
    DB::ResultSet again(instance->driverConfig());
    // Running the same bound text again has to start from its first row, not from where the
    // exception stopped it, and it sees the row the other connection added.
    ASSERT_EQ(instance->select(again, bound, {DB::Value::integer(0)}), 0);
    EXPECT_EQ(rowsOf(again), "[a][b][c]");
}
}
