/*
 * The expected text comes from libxml2 itself rather than from literals, so
 * TXMLElementText::append has to match its escaping byte for byte, including carriage returns,
 * UTF-8 and control characters.
 */
#include "xml/txmldoc.h"
#include "xml/txmlelementtext.h"

#include <gtest/gtest.h>

#include <string>

// Each text written by the element writer against the same element made of
// nodes and written out by the document.
TEST(TXMLElementText, WritesWhatTheDocumentWritesForTheSameElement)
{
    for (const std::string text :
         {"", "plain", "a&b", "<tag>", "x>y", "cr\r\nlf", "tab\tq\"'", "caf\xC3\xA9 \xE2\x82\xAC", "&amp;", "]]>",
          " lead and trail ", "\x01\x1f", "&&<<>>\r\r"}) {
        TXMLDoc doc("Root");
        xmlNodePtr root = doc.resolve("/Root");
        ASSERT_TRUE(root);
        xmlNodePtr node = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("Email"));
        // Empty text gets no text node at all, so the document writes the short form of the
        // element, and append must do the same.
        if (!text.empty())
            xmlAddChild(node, xmlNewTextLen(reinterpret_cast<const xmlChar*>(text.data()),
                                            static_cast<int>(text.size())));
        // From here the document owns the node and frees it.
        xmlAddChild(root, node);
        std::string written = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>";
        TXMLElementText::append(written, "Email", text);
        written += "</Root>\n";
        EXPECT_EQ(doc.toString(), written) << text;
    }
}
