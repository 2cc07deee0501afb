/*
 * Checks the TXMLNodes helpers, which work on libxml2 nodes directly, against TXMLDoc lookups by
 * path and against text added in escaped form. Most expected results come from TXMLDoc on the same
 * XML, so the tests hold the two in agreement rather than fix each answer by hand. Each test
 * builds its own documents, and the node pointers are used only while those live.
 */
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"
#include "xml/txmlnodes.h"
#include "xml/txpath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Items keyed on text that is plain, split by an entity or a CDATA section,
// nested below the key, empty, repeated, or in a namespace.
const char* kDocument = "<List><Item><K>a</K></Item><Item><K>a</K><K>b</K></Item><Item><K>x&amp;y</K></Item>"
                        "<Item><K>p<![CDATA[<q>]]>r</K></Item><Item><K><i>n</i>m</K></Item><Item><K/></Item>"
                        "<Item><Sub><K>a</K></Sub></Item><Item xmlns='urn:x'><K>a</K></Item>"
                        "<Item><p:K xmlns:p='urn:p'>a</p:K></Item><Other><K>a</K></Other><Item>a</Item></List>";

TEST(TXMLNodes, CountKeyedCountsWhatTheKeyedPathSelects)
{
    TXMLDoc doc;
    doc.fromBuffer(kDocument, static_cast<int>(std::string(kDocument).size()));
    xmlNodePtr list = doc.resolve("/List");
    ASSERT_TRUE(list);
    // Traced: 'a' selects the first two Items, since the nested, namespaced and Other ones do not
    // match, and an empty value selects the Item with the empty K. 'n' is only part of the string
    // value 'nm', and x&amp;y is source text that parses to x&y, so both select nothing.
    for (const std::string value : {"a", "b", "x&y", "p<q>r", "nm", "", "n", "c", "x&amp;y"}) {
        const std::string path = "/List/Item[K=" + TXPath::literal(value) + "]";
        xmlNodePtr first = nullptr;
        const int count = TXMLNodes::countKeyed(list, "Item", "K", value, &first);
        EXPECT_EQ(count, doc.count(path)) << value;
        if (count > 0) {
            EXPECT_EQ(first, doc.resolve("(" + path + ")[1]")) << value;
        }
    }
    // The document itself holds the root as its one child.
    EXPECT_EQ(TXMLNodes::countKeyed(reinterpret_cast<xmlNodePtr>(doc.doc()), "List", "Item", "a"),
              doc.count("/List[Item='a']"));
    EXPECT_EQ(TXMLNodes::countKeyed(nullptr, "Item", "K", "a"), 0);
}

TEST(TXMLNodes, OnlyChildResolvesAsThePathDoes)
{
    TXMLDoc doc;
    const std::string text = "<R><A/><B/><B/><C xmlns='urn:x'/><D>t</D></R>";
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    xmlNodePtr root = doc.resolve("/R");
    for (const char* name : {"A", "B", "C", "D", "E"}) {
        EXPECT_EQ(TXMLNodes::onlyChild(root, name), doc.resolve(std::string("/R/") + name)) << name;
        // B occurs twice, so the two helpers differ there: onlyChild needs a single match,
        // firstChild at least one.
        EXPECT_EQ(TXMLNodes::firstChild(root, name) != nullptr, doc.count(std::string("/R/") + name) > 0) << name;
    }
    EXPECT_EQ(TXMLNodes::onlyChild(nullptr, "A"), nullptr);
}

TEST(TXMLNodes, AddTextMakesWhatTheEscapedTextMakes)
{
    for (const std::string value : {"", "plain", "a&b<c>'\"", "&amp;", "]]>", "  spaced\n", "\xc3\xa9t\xc3\xa9"}) {
        TXMLDoc escaped("R");
        escaped.addChild("/R", "V", TSerialXML::escapeXML(value));
        TXMLDoc raw("R");
        TXMLNodes::addText(raw.resolve("/R"), "V", value);
        EXPECT_EQ(raw.toString(), escaped.toString()) << value;
        EXPECT_EQ(raw.getValue("/R/V"), value);
        // Neighbouring text nodes serialize as one run, so equal output alone would not show a
        // different node count.
        EXPECT_EQ(raw.count("/R/V/text()"), escaped.count("/R/V/text()")) << value;
        EXPECT_TRUE(TXMLNodes::textEquals(raw.resolve("/R/V"), value)) << value;
        EXPECT_FALSE(TXMLNodes::textEquals(raw.resolve("/R/V"), value + "x")) << value;
    }
}

}
