/*
 * Holds TXMLSimplePath to the answers of libxml2's XPath evaluator. For the paths it accepts,
 * select must give the same nodes in the same order, and selectOne a node only when there is
 * exactly one. For other paths both return false, which is distinct from true with nothing found.
 * The last test checks the TXMLDoc calls on the same XML, including how they treat repeated nodes.
 */
#include "xml/txmldoc.h"
#include "xml/txmlsimplepath.h"

#include <libxml/xpath.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What libxml2's own XPath selects, in its order; false when it cannot
// evaluate the path.
bool xpathSelect(TXMLDoc& doc, const std::string& path, std::vector<xmlNodePtr>& nodes)
{
    nodes.clear();
    // The context and the result object are owned here and freed below; the elements belong to
    // doc, so the collected pointers stay good while doc lives.
    xmlXPathContextPtr context = xmlXPathNewContext(doc.doc());
    xmlXPathObjectPtr object = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context);
    // The object is null when evaluation fails; a path that matches nothing still succeeds.
    const bool ok = object && object->type == XPATH_NODESET;
    if (ok && object->nodesetval)
        for (int i = 0; i < object->nodesetval->nodeNr; ++i)
            nodes.push_back(object->nodesetval->nodeTab[i]);
    xmlXPathFreeObject(object);
    xmlXPathFreeContext(context);
    return ok;
}

// Note[3] means the third Note, not the third child: the comment and the Other element before it
// are not counted. The Key inside Other inherits the urn:x namespace.
const char* kDocument = "<List><Note><Key>a</Key><Items><Item><T>1</T></Item><Item><T>2</T></Item></Items></Note>"
                        "<!-- c --><Note><Key>b</Key><Key>b2</Key><Items/></Note>"
                        "<Other xmlns='urn:x'><Key>n</Key></Other><Note><Key>c</Key><Items><Item><T>3</T>"
                        "</Item></Items></Note><p:Key xmlns:p='urn:p'>p</p:Key><Item.v-2>d</Item.v-2></List>";

TEST(TXMLSimplePath, SelectsWhatXPathSelectsInTheSameOrder)
{
    TXMLDoc doc;
    doc.fromBuffer(kDocument, static_cast<int>(std::string(kDocument).size()));
    // A position counts within each parent, so /List/Note/Key[1] selects a, b and c, while
    // /List/Note[2]/Key[2] selects only b2. Position 0 and 007, which reads as 7, select nothing
    // here but are still accepted.
    const std::vector<std::string> paths = {
        "/List", "/Other", "/List/Note", "/List/Note/Key", "/List/Note[2]/Key", "/List/Note[2]/Key[2]",
        "/List/Note/Key[1]", "/List/Note/Items/Item", "/List/Note/Items/Item[1]/T", "/List/Note[3]/Items/Item/T",
        "/List/Note[4]", "/List/Note[0]", "/List/Note[007]/Key", "/List/Other/Key", "/List/Key", "/List/Item.v-2",
        "/List/Note/Missing", "/Missing/Note", "/List/Note/Key[2]", "/List/Note[1]/Items/Item[2]/T",
        "/List/Note/Items/Item[1]", "/List/Note/Items/Item[2]/T", "/List/Note[2]/Items", "/List/Other/Key[1]",
        "/List/Note/Items[1]/Item/T[1]"};
    for (const std::string& path : paths) {
        std::vector<xmlNodePtr> walked, evaluated;
        ASSERT_TRUE(TXMLSimplePath::select(doc.doc(), path, walked)) << path;
        ASSERT_TRUE(xpathSelect(doc, path, evaluated)) << path;
        EXPECT_EQ(walked, evaluated) << path;
        // The one-node form: that node when XPath selects only it.
        xmlNodePtr one = reinterpret_cast<xmlNodePtr>(doc.doc());
        // The variable starts at the document node, so a call that returns true without writing it
        // fails the comparison.
        ASSERT_TRUE(TXMLSimplePath::selectOne(doc.doc(), path, one)) << path;
        EXPECT_EQ(one, evaluated.size() == 1 ? evaluated.front() : nullptr) << path;
    }
    // A selection gives what it found, nothing left of the caller's nodes.
    std::vector<xmlNodePtr> nodes{reinterpret_cast<xmlNodePtr>(doc.doc())};
    ASSERT_TRUE(TXMLSimplePath::select(doc.doc(), "/List/Note[2]/Key[2]", nodes));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(nodes.front()->children->content), "b2");
    ASSERT_TRUE(TXMLSimplePath::select(doc.doc(), "/List/Note[2]/Missing", nodes));
    EXPECT_TRUE(nodes.empty());
}

TEST(TXMLSimplePath, LeavesEveryOtherPathToXPath)
{
    TXMLDoc doc;
    doc.fromBuffer(kDocument, static_cast<int>(std::string(kDocument).size()));
    // Some of these are valid XPath, such as //Key and /List/Note[last()], and others are
    // malformed, such as the unclosed /List/Note[1; both kinds are refused.
    for (const std::string path : {"", "/", "List", "//Key", "/List//Key", "/List/Note/", "/List/*", "/List/Note[last()]",
                                   "/List/Note[Key='a']", "/List/@id", "/List/p:Key", "/List/Note[]", "/List/Note[1",
                                   "/List/Note[1][1]", "/List/Note/../Note", "/List/Note[1234567890]", "/List/1Note",
                                   "/List/Note/text()", "/List /Note"}) {
        std::vector<xmlNodePtr> nodes;
        EXPECT_FALSE(TXMLSimplePath::select(doc.doc(), path, nodes)) << path;
        xmlNodePtr one = nullptr;
        EXPECT_FALSE(TXMLSimplePath::selectOne(doc.doc(), path, one)) << path;
    }
}

TEST(TXMLSimplePath, DocumentCallsKeepTheirAnswers)
{
    TXMLDoc doc;
    doc.fromBuffer(kDocument, static_cast<int>(std::string(kDocument).size()));
    // Two Keys in the second note: no one node.
    EXPECT_EQ(doc.getValue("/List/Note[2]/Key"), "");
    EXPECT_EQ(doc.getValue("/List/Note[3]/Key"), "c");
    EXPECT_EQ(doc.count("/List/Note/Key"), 4);
    // Three Notes match, and exists wants a single node.
    EXPECT_FALSE(doc.exists("/List/Note"));
    EXPECT_TRUE(doc.exists("/List/Note[1]/Items"));
    std::vector<std::string> keys;
    doc.getValues("/List/Note/Key", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "b2", "c"}));
    std::vector<std::shared_ptr<TXMLDoc>> items;
    doc.getValues("/List/Note/Items/Item", items);
    ASSERT_EQ(items.size(), 3u);
    // Each item becomes its own document with Item as the root, hence the short path. The second
    // Note's empty Items adds nothing, so index 2 is the third Note's Item.
    EXPECT_EQ(items[2]->getValue("/Item/T"), "3");
    // A document not made yet is made by the first lookup, as before.
    TXMLDoc empty("Root");
    EXPECT_EQ(empty.count("/Root"), 1);
    EXPECT_EQ(empty.count("/Root/X"), 0);
}
}
