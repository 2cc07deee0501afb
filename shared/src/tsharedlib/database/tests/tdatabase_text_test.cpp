/*
 * Pins down the exact SQL text that the database classes write, without opening a database. Small
 * pieces come first, such as quoted values and single conditions, then what is built from them:
 * joined conditions, query tails, select lists and whole statements. The last tests give wrong
 * input, expecting exceptions for missing tables, columns and types, and a refusal with a message
 * for a bad filter. Spaces are compared too, so a change in spacing fails here even where SQLite
 * would read the same statement.
 */
#include "database/tdatabase.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/tobservedtable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using DB = TDatabase;

TEST(StatementText, QuotingIsStandardSql)
{
    EXPECT_EQ(DB::quote("it's"), "'it''s'");
    EXPECT_EQ(DB::quote("a|b"), "'a|b'");
    EXPECT_EQ(DB::quote(""), "''");
    EXPECT_EQ(DB::quote("''"), "''''''");
    // One past 2^53 in size, the first whole number a double cannot hold; formatting through a
    // double would end in 992.
    EXPECT_EQ(DB::formatInt(-9007199254740993LL), "-9007199254740993");
    // INT64_MIN has no positive counterpart in 64 bits, so dropping the sign first and then
    // writing the digits would overflow.
    for (const int64_t value : {int64_t(0), int64_t(-1), INT64_MIN, INT64_MAX})
        EXPECT_EQ(DB::formatInt(value), std::to_string(value));
    EXPECT_TRUE(DB::isIntegerLiteral("-12"));
    for (const char* bad : {"", "-", "1.5", " 1", "1 ", "0x1", "1;DROP"})
        EXPECT_FALSE(DB::isIntegerLiteral(bad)) << bad;
}

TEST(StatementText, ConditionsFromPieces)
{
    struct Case
    {
        // Text values are quoted and integers are not, so the type of the argument picks the
        // literal: "1" gives '1' and int64_t(1) gives 1. Operator 7 ignores its value, and a
        // number with no operator of its own, here 42, is written as =.
        DB::Condition condition;
        const char* text;
    } cases[] = {
        {DB::Condition("Name", 1, "%ab%"), "Name LIKE '%ab%'"},
        {DB::Condition("Name", 7, "ignored"), "Name ISNULL "},
        {DB::Condition("Name", 7, int64_t(3)), "Name ISNULL "},
        {DB::Condition("a", 0, "x'y"), "a='x''y'"},
        {DB::Condition("a", 2, int64_t(-5)), "a<-5"},
        {DB::Condition("a", 3, int64_t(5)), "a>5"},
        {DB::Condition("a", 4, "1"), "a!='1'"},
        {DB::Condition("a", 5, int64_t(1)), "a>=1"},
        {DB::Condition("a", 6, int64_t(1)), "a<=1"},
        {DB::Condition("a", 42, int64_t(1)), "a=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.condition.text(), c.text);
}

TEST(StatementText, AndWithAndOrWithParenthesiseOnlyTheLeft)
{
    EXPECT_EQ(DB::Condition().andWith(DB::Condition("x")).text(), "x");
    EXPECT_EQ(DB::Condition("a").andWith(DB::Condition()).text(), "a");
    // andWith changes the condition it is called on and wraps what was there before, so the
    // parentheses nest to the left with each call.
    DB::Condition chained("a");
    chained.andWith(DB::Condition("b"));
    EXPECT_EQ(chained.text(), "(a) AND b");
    chained.andWith(DB::Condition("c"));
    EXPECT_EQ(chained.text(), "((a) AND b) AND c");
    EXPECT_EQ(DB::Condition().orWith("x").text(), "x");
    EXPECT_EQ(DB::Condition("a").orWith("b").text(), "(a) OR b");
    EXPECT_EQ(DB::Condition("a").orWith("").text(), "a");
}

TEST(StatementText, AllOfIsAndWithOfEachPartInTurn)
{
    struct Case
    {
        std::vector<DB::Condition> parts;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{DB::Condition(), DB::Condition()}, ""},
        {{DB::Condition("a")}, "a"},
        {{DB::Condition(), DB::Condition("a"), DB::Condition()}, "a"},
        {{DB::Condition("a"), DB::Condition("b")}, "(a) AND b"},
        {{DB::Condition("a"), DB::Condition(), DB::Condition("b"), DB::Condition("c")}, "((a) AND b) AND c"},
    };
    // Chaining by hand is the reference for allOf. For a, an empty one, b and c, the empty part is
    // passed over: a, then (a) AND b, then ((a) AND b) AND c.
    for (const Case& c : cases) {
        DB::Condition chained;
        for (const DB::Condition& part : c.parts)
            chained.andWith(part);
        EXPECT_EQ(DB::Condition::allOf(c.parts).text(), c.text);
        EXPECT_EQ(chained.text(), c.text);
    }
}

TEST(StatementText, QueryTails)
{
    DB::Query query;
    EXPECT_EQ(query.text(), "");
    // Both ends of the range count: 0 to 9 is ten rows, and 10 to 19 is ten rows after skipping
    // ten. An end before the start, as in 5 to 4, sets no limit at all.
    query.setRange(0, 9);
    EXPECT_EQ(query.text(), " LIMIT 10 OFFSET 0");
    query.setRange(5, 4);
    EXPECT_EQ(query.text(), "");
    DB::Query full(DB::Condition("a=1"), "b DESC");
    full.setRange(10, 19);
    EXPECT_EQ(full.text(), " WHERE a=1 ORDER BY b DESC LIMIT 10 OFFSET 10");
}

TEST(StatementText, SelectLists)
{
    DB::SelectList all("T");
    EXPECT_EQ(all.text(), " SELECT  *  FROM T");
    DB::SelectList two("T");
    EXPECT_EQ(two.addColumn("a"), 0);
    EXPECT_EQ(two.addColumn("b"), 1);
    // Counting replaces the columns in the text but does not forget them; switching it off brings
    // a,b back.
    two.setCount(true);
    EXPECT_EQ(two.text(), " SELECT  count(*)  FROM T");
    two.setCount(false);
    DB::Query query(DB::Condition("T.deleted", 4, "1"));
    EXPECT_EQ(two.text() + " " + query.text(), " SELECT a,b FROM T  WHERE T.deleted!='1'");

    DB::SelectList joined("A");
    joined.addColumn("x");
    DB::StringList bColumns;
    bColumns.add("y");
    joined.addJoin(true, "B", bColumns, "A.k=B.k");
    EXPECT_EQ(joined.columnOffset(1), 1);
    // A column added to the first table after the join goes in front of the joined table's, so B.y
    // moves from position 1 to 2. An offset asked for earlier is then out of date.
    EXPECT_EQ(joined.addColumn("z"), 1);
    EXPECT_EQ(joined.columnOffset(1), 2);
    EXPECT_EQ(joined.text(), " SELECT A.x,A.z ,B.y FROM A LEFT JOIN B ON A.k=B.k ");
    joined.setDistinct(true);
    joined.setCount(true);
    joined.setCountTable(1);
    EXPECT_EQ(joined.text(), " SELECT  DISTINCT  count( DISTINCT B.y )  FROM A LEFT JOIN B ON A.k=B.k ");
    EXPECT_EQ(joined.findTable("B"), 1u);
}

TEST(StatementText, ModifyingStatements)
{
    using Table = DB::Table;
    EXPECT_EQ(Table::insertText("T", "a,b", "1,'x'", false), " INSERT INTO T(a,b) VALUES (1,'x');");
    EXPECT_EQ(Table::insertText("T", "a", "1", true), " INSERT OR REPLACE INTO T(a) VALUES (1);");
    EXPECT_EQ(Table::insertText("T", "", "1,2", false), " INSERT INTO T VALUES (1,2);");
    EXPECT_EQ(Table::insertValuesText("T", "a,b", 2, false), " INSERT INTO T(a,b) VALUES (?,?);");
    EXPECT_EQ(Table::insertValuesText("T", "a,b", 2, true, 3),
              " INSERT OR REPLACE INTO T(a,b) VALUES (?,?),(?,?),(?,?);");
    EXPECT_EQ(Table::insertRowsText("T", "a", {}, true), "BEGIN TRANSACTION;\nCOMMIT;");
    EXPECT_EQ(Table::insertRowsText("T", "a", {"1", "2"}, true),
              "BEGIN TRANSACTION;\n INSERT OR REPLACE INTO T(a) VALUES (1);\n"
              " INSERT OR REPLACE INTO T(a) VALUES (2);\nCOMMIT;");
    EXPECT_EQ(Table::deleteText("T", ""), "DELETE FROM T");
    EXPECT_EQ(Table::deleteText("T", "a=1"), "DELETE FROM T WHERE a=1;");
    std::string set;
    // assignment and appendEquals add to the string they are given and put the separator in front
    // from the second call on.
    DB::assignment(set, "a", "1");
    DB::assignment(set, "b", "'x'");
    EXPECT_EQ(Table::updateText("T", "a=1", set), " UPDATE T SET a=1 ,b='x'  WHERE a=1;");
    EXPECT_EQ(Table::updateColumnText("T", "k='1'", "a", "2"), " UPDATE T SET a=2 WHERE k='1';");
    std::string match;
    DB::appendEquals(match, "a", "1");
    DB::appendEquals(match, "b", "'x'");
    EXPECT_EQ(match, "a=1 AND b='x'");
}

TEST(StatementText, CreateStatementsFromSchemas)
{
    DB::TableSchema schema("T");
    schema.addColumn("a", 2);
    schema.addColumn("b", 0);
    schema.setPrimaryKey("a", true);
    schema.setIndexed("b");
    DB::StringList unique;
    unique.add("a");
    unique.add("b");
    schema.addUnique(unique);
    schema.addUnique(DB::StringList());
    auto texts = DB::Table::createTexts(schema);
    // The table statement comes first and the index after it, the order they have to run in; the
    // empty unique list adds no clause.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "CREATE TABLE T(a INTEGER  PRIMARY KEY  AUTOINCREMENT ,b TEXT , UNIQUE (a,b));");
    EXPECT_EQ(texts[1], "CREATE INDEX bIndexName ON T(b);");

    auto updateTimes = DB::Table::createTexts(TObservedTable::UpdateTimeTable::schema());
    EXPECT_EQ(updateTimes.at(0), "CREATE TABLE TableUpdateTime(TableName TEXT  PRIMARY KEY ,Time INTEGER );");

    // An observed schema puts lastmod and deleted in front of its own columns, so k is the third
    // column of the table and not the first.
    TObservedTable::ObservedSchema observed("O");
    observed.addColumn("k", 0);
    observed.setPrimaryKey("k");
    EXPECT_TRUE(observed.isObserved());
    EXPECT_EQ(DB::Table::createTexts(observed).at(0),
              "CREATE TABLE O(lastmod INTEGER ,deleted INTEGER ,k TEXT  PRIMARY KEY );");
}

TEST(StatementText, BrokenInvariantsAssert)
{
    DB::TableSchema schema("T");
    // addColumn takes the unknown type without complaint; it is sqlType that throws.
    schema.addColumn("a", 9);
    EXPECT_THROW(schema.getPrimaryKey(), std::runtime_error);
    EXPECT_THROW(schema.setIndexed("nope"), std::runtime_error);
    EXPECT_THROW(schema.sqlType("a"), std::runtime_error);
    // An unknown column is answered with 0, the same number a TEXT column has, so 0 does not show
    // that the column exists.
    EXPECT_EQ(schema.columnType("nope"), 0);
    DB::SelectList list("T");
    EXPECT_THROW(list.columnOffset(1), std::runtime_error);
    EXPECT_THROW(list.setColumns(DB::StringList(), 1), std::runtime_error);
    EXPECT_THROW(list.findTable("U"), std::runtime_error);
}

TEST(StatementText, OutsideConditionsAreRebuiltFromCheckedPieces)
{
    DB::TableSchema schema("Contacts");
    schema.addColumn("Name", 0);
    schema.addColumn("Age", 2);
    // Accepted filters are written anew from the pieces that were recognised: like and or become
    // upper case, and <> becomes !=. A comparison sets a column of this table against a quoted
    // text or a whole number, which is why Name=Age and 1=1 are refused.
    struct Case
    {
        const char* in;
        const char* out; // null: refused
    } cases[] = {
        {"", ""},
        {"Name='a'", "Name='a'"},
        {"  name = 'x'", nullptr},
        {"Contacts.Name like '%it''s%'", "Contacts.Name LIKE '%it''s%'"},
        {"Age>=-3 AND (Name<>'b' or Name ISNULL)", "Age>=-3 AND (Name!='b' OR Name ISNULL )"},
        {"Age<5", "Age<5"},
        {"Other.Name='a'", nullptr},
        {"Secret='a'", nullptr},
        {"Name='a' ; DROP TABLE Contacts", nullptr},
        {"Name='a' --", nullptr},
        {"Name='unterminated", nullptr},
        {"Name=Age", nullptr},
        {"Age=1.5", nullptr},
        {"Age=1e3", nullptr},
        {"(Name='a'", nullptr},
        {"Name='a' OR 1=1", nullptr},
        {"Name='a' UNION SELECT", nullptr},
    };
    for (const Case& c : cases) {
        // Set beforehand, so that a refusal can be seen to leave the caller's condition alone.
        DB::Condition out("unchanged");
        std::string error;
        bool ok = DB::Condition::fromFilter(schema, c.in, out, error);
        if (c.out) {
            EXPECT_TRUE(ok) << c.in << ": " << error;
            EXPECT_EQ(out.text(), c.out) << c.in;
        } else {
            EXPECT_FALSE(ok) << c.in << " gave " << out.text();
            EXPECT_EQ(out.text(), "unchanged");
            EXPECT_FALSE(error.empty());
        }
    }
    // The parentheses balance, so it is the depth of 100 that gets this refused.
    std::string deep(100, '(');
    DB::Condition out;
    std::string error;
    EXPECT_FALSE(DB::Condition::fromFilter(schema, deep + "Age=1" + std::string(100, ')'), out, error));
}

}
