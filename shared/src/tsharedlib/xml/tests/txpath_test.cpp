/*
 * Checks the strings TXPath builds and, in the last test, what they select. Joining, indexed
 * children and literal quoting are compared as text. The keyed paths then put a quoted value into
 * a predicate, which TXMLDoc evaluates over one Contact for each value.
 */
#include "xml/txmldoc.h"
#include "xml/txpath.h"

#include <gtest/gtest.h>

TEST(TXPath, SegmentsAreJoinedWithOneSlash)
{
    EXPECT_EQ(TXPath("Tables").str(), "/Tables");
    EXPECT_EQ(TXPath("/B").append("/A").str(), "/B/A");
    EXPECT_EQ(TXPath("/B").append("A").append("").str(), "/B/A");
    EXPECT_EQ(TXPath::concat(TXPath("/TMsg"), "TReq"), "/TMsg/TReq");
    TXPath sum("/A");
    sum += TXPath("/B[1]");
    EXPECT_TRUE(sum == "/A/B[1]");
}

TEST(TXPath, IndexedChildPaths)
{
    TXPath::childPath table(TXPath("/TMsg/TReq/Ping/Tables"), "Table");
    // Callers count from 0 and XPath from 1, so index(2) writes Table[3].
    EXPECT_EQ(table.index(0), "/TMsg/TReq/Ping/Tables/Table[1]");
    EXPECT_EQ(table.index(2), "/TMsg/TReq/Ping/Tables/Table[3]");
    EXPECT_EQ(table.text(), "/TMsg/TReq/Ping/Tables/Table");
    TXPath::childPath withSuffix(TXPath("/R"), "E", TXPath("/K"));
    EXPECT_EQ(withSuffix.index(1), "/R/E[2]/K");
    // Only the parent changes; the tag E and the suffix /K stay.
    withSuffix.rebase(TXPath("/S"));
    EXPECT_EQ(withSuffix.index(0), "/S/E[1]/K");
}

TEST(TXPath, LiteralsQuoteEveryValue)
{
    EXPECT_EQ(TXPath::literal("plain"), "'plain'");
    EXPECT_EQ(TXPath::literal("O'Brien"), "\"O'Brien\"");
    EXPECT_EQ(TXPath::literal("say \"hi\""), "'say \"hi\"'");
    // An XPath 1.0 literal cannot escape its own quote, so a value with both kinds is cut into
    // pieces joined by concat.
    EXPECT_EQ(TXPath::literal("a'b\"c"), "concat('a',\"'\",'b\"c')");
    EXPECT_EQ(TXPath::literal("'"), "\"'\"");
    EXPECT_EQ(TXPath::literal("'\""), "concat(\"'\",'\"')");
}

// Keyed paths against a real document: every value, quotes included, picks
// exactly its own element and nothing else.
TEST(TXPath, KeyedPathsSelectByValueTable)
{
    // Pasted between plain quotes, the value x' or '1'='1 would become a condition true for each
    // Contact; as a literal it must select exactly one.
    const char* values[] = {"plain", "O'Brien", "say \"hi\"", "both ' and \"", "'\"'",
                            "x' or '1'='1", "x\" or \"1\"=\"1", ""};
    TXMLDoc doc("Contacts");
    for (const char* value : values) {
        xmlNodePtr contact = doc.addChild("/", "Contact", "");
        xmlNodePtr key = xmlNewChild(contact, nullptr, BAD_CAST "Key", nullptr);
        xmlNodeAddContent(key, BAD_CAST value);
        xmlSetProp(contact, BAD_CAST "Email", BAD_CAST value);
        xmlNewChild(contact, nullptr, BAD_CAST "Name", BAD_CAST "n");
        // The last child is the Name just added, and this text replaces its n.
        xmlNodeSetContent(contact->last, BAD_CAST(std::string("name of ") + value).c_str());
    }
    TXPath::keyedChildPath byElement(TXPath("/Contacts"), "Contact", "Key");
    TXPath::keyedChildPath byAttribute(TXPath("/Contacts"), "Contact", "@Email", TXPath("/Name"));
    for (const char* value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(doc.count(byElement.attributePredicate(value)), 1);
        EXPECT_EQ(doc.getValue(byElement.predicatePath(value, "Name")), std::string("name of ") + value);
        EXPECT_EQ(doc.getValue(byAttribute.attributePredicate(value)), std::string("name of ") + value);
    }
    EXPECT_EQ(doc.count(byElement.attributePredicate("nobody")), 0);
    EXPECT_EQ(byElement.attributePredicate("v"), "/Contacts/Contact[Key='v']");
    EXPECT_EQ(byElement.predicatePath("v", ""), "/Contacts/Contact[Key='v']");
}
