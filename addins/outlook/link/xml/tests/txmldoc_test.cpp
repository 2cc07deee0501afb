/*
 * Exercises the document class in memory, with no file behind it. Tests parse a short text, run
 * path operations on it and compare either the returned status or the whole rewritten text, which
 * also shows that a failed operation left the tree alone. Path operations need exactly one
 * matching node, while count() and getValues() accept several. The locked variant appears where
 * the type of a copy, its treatment of leading text or the nesting of locks matters.
 */
#include "link/base/tstatus.h"
#include "link/xml/tlockedxmldoc.h"
#include "link/xml/txpath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using wexmar::failureStatus;
using wexmar::STATUS_OK;
using wexmar::TLockedXMLDoc;
using wexmar::TXMLDoc;

namespace {

// Passes the closing NUL as part of the length, which fromBuffer allows for.
void parse(TXMLDoc& doc, const std::string& text)
{
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
}

// The document's text without the XML declaration line.
std::string body(TXMLDoc& doc)
{
    const std::string text = doc.toString();
    const size_t start = text.find("?>\n");
    return text.substr(start == std::string::npos ? 0 : start + 3);
}

// A path, whether it selects exactly one node, and the status that resolve() should leave behind.
struct PathCase
{
    const char* path;
    bool found;
    int32_t status;
};

TEST(AddinXMLDoc, PathsAndTheirStatusCodes)
{
    // 300 stands for a valid path that matches no node or several: b occurs twice, so it fails
    // while b[2] succeeds. 404 stands for a malformed expression or one that yields a number or
    // string instead of nodes.
    const PathCase cases[] = {
        {"/", true, STATUS_OK},
        {"/r/a", true, STATUS_OK},
        {"/r/b[2]", true, STATUS_OK},
        {"/r/none", false, failureStatus(300)},
        {"/r/b", false, failureStatus(300)},
        {"/r/a[", false, failureStatus(404)},
        {"count(/r/b)", false, failureStatus(404)},
        {"string(/r/a)", false, failureStatus(404)},
    };
    TXMLDoc doc("r");
    parse(doc, "<r><a>1</a><b/><b/></r>");
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        // Set beforehand because resolve() writes the status only when it fails.
        int32_t status = STATUS_OK;
        EXPECT_EQ(c.found, doc.resolve(c.path, status) != nullptr);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.found, doc.exists(c.path));
    }
}

TEST(AddinXMLDoc, StatusOfPathOperations)
{
    TXMLDoc doc("r");
    parse(doc, "<r><a/><b/><b/></r>");
    TXMLDoc other("x");
    EXPECT_EQ(failureStatus(300), doc.remove("/r/none"));
    EXPECT_EQ(failureStatus(300), doc.remove("/r/b"));
    EXPECT_EQ(failureStatus(404), doc.setSubXml("/r/[", other));
    EXPECT_EQ(failureStatus(300), doc.addSubXml("/r/b", other));
    // None of the four failed calls above may have altered the tree.
    EXPECT_EQ("<r><a/><b/><b/></r>\n", body(doc));
    EXPECT_EQ(STATUS_OK, doc.addSubXml("/r/a", other));
    // Replacing the first b leaves a single one, so the same path that failed with 300 above can
    // now be removed.
    EXPECT_EQ(STATUS_OK, doc.setSubXml("/r/b[1]", other));
    EXPECT_EQ(STATUS_OK, doc.remove("/r/b"));
    EXPECT_EQ("<r><a><x/></a><x/></r>\n", body(doc));
    // With the last argument true the first child is replaced; x has none, so the call succeeds
    // and changes nothing.
    EXPECT_EQ(STATUS_OK, doc.setSubXml("/r/x", other, true));
    EXPECT_EQ("<r><a><x/></a><x/></r>\n", body(doc));
}

TEST(AddinXMLDoc, ReadsAndWritesValues)
{
    TXMLDoc doc("r");
    parse(doc, "<r><v>a<i>b</i>c</v><n/></r>");
    // The text of nested elements is joined in document order.
    EXPECT_EQ("abc", doc.getValue("/r/v"));
    EXPECT_EQ("", doc.getValue("/r/none"));
    // Element content is taken as XML text, so the entity is decoded. The attribute value further
    // down is taken literally and its quote is escaped only on output.
    doc.setValue("/r/n", "x &amp; y");
    EXPECT_EQ("x & y", doc.getValue("/r/n"));
    doc.setValue("/r/none", "lost");
    doc.addChild("/r", "c", "1 &lt; 2");
    doc.addChild("/r/none", "c", "lost");
    doc.setAttribute("/r/n", "k", "a\"b");
    EXPECT_EQ("a\"b", doc.getAttribute("/r/n", "k"));
    EXPECT_EQ("", doc.getAttribute("/r/n", "none"));
    EXPECT_EQ("<r><v>a<i>b</i>c</v><n k=\"a&quot;b\">x &amp; y</n><c>1 &lt; 2</c></r>\n", body(doc));
    EXPECT_EQ("v", doc.childName("/r"));
    EXPECT_EQ("", doc.childName("/r/n/none"));
    // The first child of v is a text node, which libxml2 names "text".
    EXPECT_EQ("text", doc.childName("/r/v"));
}

TEST(AddinXMLDoc, ParserKeepsWhitespaceText)
{
    TXMLDoc doc("r");
    parse(doc, "<r>\n  <a>1</a>\n  <a>2</a>\n</r>");
    // One whitespace run before the first a, one between the two and one after the second.
    EXPECT_EQ(3, doc.count("/r/text()"));
    EXPECT_EQ(2, doc.count("/r/a"));
    // The expression yields a number, not nodes, and that counts as 0.
    EXPECT_EQ(0, doc.count("count(/r/a)"));
    std::vector<std::string> values;
    doc.getValues("/r/a", values);
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), values);
}

TEST(AddinXMLDoc, ZeroLengthBufferKeepsTheDocument)
{
    TXMLDoc doc("r");
    parse(doc, "<r><a/></r>");
    // The length is returned as given and the parse is skipped.
    EXPECT_EQ(0, doc.fromBuffer("<other/>", 0));
    EXPECT_EQ("r", doc.rootName());
}

TEST(AddinXMLDoc, UnparsableTextGivesANewDocumentOfItsName)
{
    TXMLDoc doc("r");
    parse(doc, "<r><a>");
    // The failed parse leaves no tree, so the next access builds one from the constructor's name.
    EXPECT_EQ("r", doc.rootName());
    EXPECT_EQ("<r/>\n", body(doc));
}

TEST(AddinXMLDoc, TextEndsAtTheFirstNul)
{
    TXMLDoc doc("r");
    // sizeof covers the text after the embedded NUL as well; that text must not reach the parser.
    const char text[] = "<q><a/></q>\0<junk";
    doc.fromBuffer(text, sizeof text);
    EXPECT_EQ("q", doc.rootName());
}

struct EqualsCase
{
    const char* left;
    const char* right;
    bool equal;
};

// Quote style, the case of the encoding name and the two spellings of an empty element make no
// difference; whitespace between elements and attribute values do.
TEST(AddinXMLDoc, EqualsComparesRewrittenText)
{
    const EqualsCase cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a='1'/>", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"1\"/>", true},
        {"<r><a/></r>", "<r><a></a></r>", true},
        {"<r><a/></r>", "<r> <a/></r>", false},
        {"<r a=\"1\"/>", "<r a=\"2\"/>", false},
    };
    for (const EqualsCase& c : cases) {
        SCOPED_TRACE(c.right);
        TXMLDoc left("r");
        TXMLDoc right("r");
        parse(left, c.left);
        parse(right, c.right);
        EXPECT_EQ(c.equal, left.equals(right));
    }
}

TEST(AddinXMLDoc, CopiesOfNodesAndChildren)
{
    TLockedXMLDoc doc("r");
    parse(doc, "<r><p>\n<a>1</a><b>2</b></p><e/></r>");
    auto whole = doc.getCopy("/r/p", false);
    ASSERT_TRUE(whole);
    EXPECT_EQ("p", whole->rootName());
    // With a root name, all children are copied under it, including the leading newline.
    auto children = doc.getCopy("/r/p", true, "n");
    ASSERT_TRUE(children);
    EXPECT_EQ("<n>\n<a>1</a><b>2</b></n>\n", body(*children));
    // Without a root name only one child is copied; the locked class passes over the leading
    // newline and takes a.
    auto first = doc.getCopy("/r/p", true);
    ASSERT_TRUE(first);
    EXPECT_EQ("<a>1</a>\n", body(*first));
    EXPECT_TRUE(dynamic_cast<TLockedXMLDoc*>(first.get()));
    EXPECT_FALSE(doc.getCopy("/r/e", true));
    EXPECT_FALSE(doc.getCopy("/r/none", false));
    // A text node is neither an element nor a document, so it has no children to copy.
    EXPECT_FALSE(doc.getCopy("/r/p/a/text()", true));

    auto clone = doc.clone();
    EXPECT_TRUE(dynamic_cast<TLockedXMLDoc*>(clone.get()));
    EXPECT_TRUE(clone->equals(doc));

    std::vector<std::shared_ptr<TXMLDoc>> copies;
    doc.getValues("/r/p/*", copies);
    ASSERT_EQ(2u, copies.size());
    EXPECT_EQ("b", copies[1]->rootName());
}

TEST(AddinXMLDoc, ResetReplacesTheWholeDocument)
{
    TXMLDoc doc("r");
    parse(doc, "<r><a/></r>");
    doc.reset("n");
    EXPECT_EQ("<n/>\n", body(doc));
}

TEST(AddinXMLDoc, LockedDocumentOperationsNestUnderItsHolder)
{
    TLockedXMLDoc doc("r");
    TXMLDoc::Holder hold = doc.lock();
    doc.addNode("/r", "a");
    // addNode() above and this call take a lock the thread already holds; the test would hang if
    // the lock could not nest.
    TXMLDoc::Holder again = doc.lock();
    EXPECT_TRUE(doc.exists("/r/a"));
}

TEST(AddinXPath, JoinsAndIndexesFromZero)
{
    EXPECT_EQ("/TMsg/TReq", wexmar::TXPath::join("/TMsg", "TReq"));
    // XPath counts from 1, so index 0 becomes [1].
    EXPECT_EQ("/TMsg/TReq[1]", wexmar::TXPath::index("/TMsg/TReq", 0));
    EXPECT_EQ("/TMsg/TReq[3]", wexmar::TXPath::index("/TMsg/TReq", 2));
}

}
