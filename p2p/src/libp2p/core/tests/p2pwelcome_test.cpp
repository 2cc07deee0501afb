/*
 * Checks the XML form of the two handshake messages, written and read. textOf() gives the exact
 * text a message serialises to, and read() parses a text into a record, so the two together make a
 * round trip.
 */
#include "core/p2pmessage.h"
#include "core/p2pwelcomemessage.h"
#include "core/p2pwelcomeresponse.h"

#include <gtest/gtest.h>

namespace {
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Takes the length from the buffer and doesn't rely on a terminating zero.
std::string textOf(const P2PGenericMessage& message)
{
    auto buffer = message.Serialise();
    return std::string(buffer->GetData(), buffer->GetLength());
}

// What the connection does with a received welcome text.
void read(TSerialXML::Branch& record, const char* root, const std::string& text)
{
    // The document is told which root to expect; a text with another root, or one that isn't XML,
    // leaves the record's fields empty.
    TXMLDoc doc(root);
    doc.parseQuietly(text.c_str(), text.size());
    TSerialXML::fromMessage(record, doc, "/");
}

TEST(P2PWelcomeMessage, WrittenAsTheConnectionSendsIt)
{
    // Neither constructor argument shows up in the text.
    P2PWelcomeMessage welcome("ignored", nullptr);
    welcome._version = "1.0";
    welcome._peerId = "0123456789abcdef0123456789abcdef";
    welcome._av = "4711";
    // An empty field list is still written, as an empty FDS element.
    EXPECT_EQ(textOf(welcome), kDecl + "<WM><Version>1.0</Version><PeerId>0123456789abcdef0123456789abcdef"
                                       "</PeerId><AV>4711</AV><FDS/></WM>\n");

    P2PWelcomeResponse response;
    response._ar = "c2VjcmV0";
    EXPECT_EQ(textOf(response), kDecl + "<WR><AR>c2VjcmV0</AR></WR>\n");
}

TEST(P2PWelcomeMessage, KindsTellTheRecordsApart)
{
    EXPECT_EQ(P2PWelcomeMessage().GetMessageType(), 1);
    EXPECT_EQ(P2PWelcomeResponse().GetMessageType(), 2);
    EXPECT_EQ(P2PMessage(false).GetMessageType(), 0);
}

TEST(P2PWelcomeMessage, ReadsExtraFieldsOfAnyTagInOrder)
{
    P2PWelcomeMessage welcome;
    // Put in before reading to show that the list is replaced: appending would give three entries,
    // not two.
    auto& stale = welcome._fds.addCopy(P2PWelcomeMessageExtraField());
    stale._key = "stale";
    // Each child of FDS is an entry whatever its tag, so Other counts as the second. Its missing
    // Value and the missing Version are no error.
    read(welcome, "WM",
         "<WM><PeerId>p</PeerId><FDS><FD><Key>a</Key><Value>1</Value></FD>"
         "<Other><Key>b</Key></Other></FDS></WM>");
    ASSERT_EQ(welcome._fds.size(), 2u);
    EXPECT_EQ(welcome._fds.at(0)._key.get(), "a");
    EXPECT_EQ(welcome._fds.at(0)._value.get(), "1");
    EXPECT_EQ(welcome._fds.at(1)._key.get(), "b");
    EXPECT_EQ(welcome._peerId.get(), "p");
    EXPECT_EQ(welcome._version.get(), "");

    // Written with its fields, read back the same.
    P2PWelcomeMessage again;
    read(again, "WM", textOf(welcome));
    EXPECT_EQ(textOf(again), textOf(welcome));
}

TEST(P2PWelcomeMessage, MissingOrUnreadableFieldsStayEmpty)
{
    struct Case { const char* text; };
    // Each text is read under both roots, so the first two also serve as a wrong root for the
    // welcome message.
    const Case cases[] = {{"<WR/>"}, {"<WR><Other>x</Other></WR>"}, {"not xml"}, {""}};
    for (const Case& c : cases) {
        P2PWelcomeResponse response;
        read(response, "WR", c.text);
        EXPECT_EQ(response._ar.get(), "") << c.text;
        P2PWelcomeMessage welcome;
        read(welcome, "WM", c.text);
        EXPECT_TRUE(welcome._peerId.IsUnknownId()) << c.text;
        EXPECT_TRUE(welcome._fds.empty()) << c.text;
    }
}

} // namespace
