/*
 * Pins down the XML form of a user's buddy list, how it is read back, and the list that holds one
 * direction per buddy. Records are written to a stream or carried through a message element, and
 * summary() then flattens what was read to one line, so a whole record is compared at once. Bad or
 * missing values inside a document fall back to defaults, whereas content that is no complete
 * document makes the read fail and leaves the record alone.
 */
#include "core/p2pmessageelement.h"
#include "services/p2pglsincrementaluserlistxml.h"
#include "services/p2pglslist.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

namespace {
const char* const kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char* const kName = P2PGlsIncrementalUserListXML::kName;

std::string xmlOf(const TSerialXML::Leaf& record)
{
    std::ostringstream out;
    TSerialXML::writeToStream(out, record);
    return out.str();
}

// The record as the service will carry it: inside a message element.
bool throughElement(const TSerialXML::Leaf& record, P2PGlsIncrementalUserListXML& read)
{
    P2PMessageElement element;
    element.SetSerialContent(kName, kName, record);
    return element.GetName() == kName && element.GetSerialContent(kName, read);
}

// "owner|T or F|buddy:time:1 or 0,..." of a record.
std::string summary(const P2PGlsIncrementalUserListXML& list)
{
    // An unset owner gives empty text, so a record with neither owner nor flag starts with "|F|".
    std::string text = list.GetUserId().ToString() + "|" + (list.IsIncremental() ? "T" : "F") + "|";
    for (size_t i = 0; i < list.GetUserList().size(); ++i) {
        const P2PGlsUserListEntryXML& entry = list.GetUserList().at(i);
        text += (i ? "," : "") + entry._userId.get() + ":" + std::to_string(entry._lastUpdate.get()) + ":" +
                (entry._present.get() ? "1" : "0");
    }
    return text;
}
}

TEST(P2PGlsIncrementalUserListXML, GoldenRecordKeepsEntryOrderThroughAMessageElement)
{
    P2PGlsIncrementalUserListXML list(P2PUserId("owner1"), false);
    // zed goes in before amy, so sorting by id anywhere on the way would show in the XML and in
    // the summary.
    list.AddEntry(P2PUserId("zed"), 1700000000, true);
    list.AddEntry(P2PUserId("amy"), 5, false);
    EXPECT_EQ(xmlOf(list), std::string(kDecl) +
                               "<P2PGlsIncrementalUserList><UserId>owner1</UserId><Incremental>False</Incremental>"
                               "<UserList><GLSUserListEntry><UserId>zed</UserId><LastUpdate>1700000000</LastUpdate>"
                               "<Present>True</Present></GLSUserListEntry><GLSUserListEntry><UserId>amy</UserId>"
                               "<LastUpdate>5</LastUpdate><Present>False</Present></GLSUserListEntry></UserList>"
                               "</P2PGlsIncrementalUserList>\n");
    // The latest time is the largest of all entries, not that of the last one added, which is 5.
    EXPECT_EQ(list.GetMaxLastUpdate(), 1700000000);

    P2PGlsIncrementalUserListXML read(kName, nullptr);
    ASSERT_TRUE(throughElement(list, read));
    EXPECT_EQ(summary(read), "owner1|F|zed:1700000000:1,amy:5:0");
    // Writing the record again must give the same text, which also covers what the summary leaves
    // out.
    EXPECT_EQ(xmlOf(read), xmlOf(list));
}

TEST(P2PGlsIncrementalUserListXML, AnEmptyListWritesAnEmptyElementAndHasNoLatestTime)
{
    P2PGlsIncrementalUserListXML list(P2PUserId("o"), true);
    EXPECT_EQ(xmlOf(list), std::string(kDecl) +
                               "<P2PGlsIncrementalUserList><UserId>o</UserId><Incremental>True</Incremental>"
                               "<UserList/></P2PGlsIncrementalUserList>\n");
    EXPECT_EQ(list.GetMaxLastUpdate(), -1);
    P2PGlsIncrementalUserListXML read(kName, nullptr);
    ASSERT_TRUE(throughElement(list, read));
    EXPECT_EQ(summary(read), "o|T|");
    EXPECT_EQ(read.GetMaxLastUpdate(), -1);

    // Times before 1970 are still the largest when they are all there is.
    list.AddEntry(P2PUserId("a"), -9, true);
    list.AddEntry(P2PUserId("b"), -5, true);
    // A maximum that started from the -1 of the empty list would return -1 here and hide both
    // times.
    EXPECT_EQ(list.GetMaxLastUpdate(), -5);
}

TEST(P2PGlsIncrementalUserListXML, ReadingTable)
{
    const auto entry = [](const std::string& inner) { return "<GLSUserListEntry>" + inner + "</GLSUserListEntry>"; };
    // The head goes straight in front of the list and the entries are pasted in unchecked, so a
    // case can leave out the owner or put stray text and foreign elements among the entries.
    const auto doc = [](const std::string& head, const std::string& entries) {
        return "<P2PGlsIncrementalUserList>" + head + "<UserList>" + entries +
               "</UserList></P2PGlsIncrementalUserList>";
    };
    const std::string owner = "<UserId>o</UserId><Incremental>False</Incremental>";
    const struct
    {
        const char* name;
        std::string text;
        // The expected summary shows the fallbacks. A time is read as far as its leading digits
        // and held to 32 bits: "12abc" gives 12, "abc" gives 0 and 99999999999 gives 2147483647.
        // In these cases "True" and "true" set a flag, while "TRUE", "1" and "yes" do not.
        const char* expected;
    } cases[] = {
        {"lower-case true is present",
         doc(owner, entry("<UserId>a</UserId><LastUpdate>7</LastUpdate><Present>true</Present>")), "o|F|a:7:1"},
        {"TRUE, 1 and a missing element are not present",
         doc(owner, entry("<UserId>a</UserId><Present>TRUE</Present>") +
                        entry("<UserId>b</UserId><Present>1</Present>") + entry("<UserId>c</UserId>")),
         "o|F|a:0:0,b:0:0,c:0:0"},
        {"incremental true", doc("<UserId>o</UserId><Incremental>true</Incremental>", ""), "o|T|"},
        {"incremental of any other text", doc("<UserId>o</UserId><Incremental>yes</Incremental>", ""), "o|F|"},
        {"no owner, no flag", doc("", entry("<UserId>a</UserId>")), "|F|a:0:0"},
        {"times that are no numbers",
         doc(owner, entry("<UserId>a</UserId><LastUpdate>abc</LastUpdate>") +
                        entry("<UserId>b</UserId><LastUpdate>12abc</LastUpdate>") +
                        entry("<UserId>c</UserId><LastUpdate>99999999999</LastUpdate>") +
                        entry("<UserId>d</UserId><LastUpdate>-7</LastUpdate>")),
         "o|F|a:0:0,b:12:0,c:2147483647:0,d:-7:0"},
        {"an entry without user id", doc(owner, entry("<LastUpdate>3</LastUpdate><Present>True</Present>")),
         "o|F|:3:1"},
        {"unknown elements are ignored, any child of the list is an entry",
         doc(owner + "<Extra>x</Extra>", "text<Other><UserId>z</UserId><Present>True</Present></Other>" +
                                             entry("<UserId>y</UserId><Junk/>")),
         "o|F|z:0:1,y:0:0"},
        {"no list at all", "<P2PGlsIncrementalUserList><UserId>o</UserId></P2PGlsIncrementalUserList>", "o|F|"},
    };
    for (const auto& c : cases) {
        P2PMessageElement element;
        // The size counts the terminating zero, so the reader has to cope with a null byte after
        // the document.
        element.Set(kName, c.text.c_str(), c.text.size() + 1);
        P2PGlsIncrementalUserListXML read(kName, nullptr);
        ASSERT_TRUE(element.GetSerialContent(kName, read)) << c.name;
        EXPECT_EQ(summary(read), c.expected) << c.name;
    }
}

TEST(P2PGlsIncrementalUserListXML, ContentThatIsNoDocumentLeavesTheRecordUnread)
{
    // The third text ends before its closing tag. The last one needs its length given, because it
    // begins with a null byte at which a string made from the plain literal would end.
    const std::string texts[] = {"", "not xml at all", "<P2PGlsIncrementalUserList><UserId>o</UserId>",
                                 std::string("\0\1\2", 3)};
    for (const std::string& text : texts) {
        P2PMessageElement element;
        // The size is the bare length here, which also tries an element with no content at all.
        element.Set(kName, text.data(), text.size());
        // The record starts with values of its own, so a failed read that cleared or half filled
        // it would show in the summary.
        P2PGlsIncrementalUserListXML read(P2PUserId("before"), true);
        EXPECT_FALSE(element.GetSerialContent(kName, read)) << text;
        EXPECT_EQ(summary(read), "before|T|") << text;
    }
}

TEST(P2PGlsList, OneDirectionPerBuddyInIdOrder)
{
    P2PGlsList list;
    EXPECT_TRUE(list.Insert(P2PUserId("b"), 0));
    EXPECT_TRUE(list.Insert(P2PUserId("a"), 1));
    // A second insert for the same buddy is turned down and the first direction, 0, stays in
    // force.
    EXPECT_FALSE(list.Insert(P2PUserId("b"), 1));
    // -1 is neither of the inserted directions, so a lookup that reported success without setting
    // the value would show.
    int direction = -1;
    ASSERT_TRUE(list.GetDirection(P2PUserId("b"), direction));
    EXPECT_EQ(direction, 0);
    EXPECT_FALSE(list.GetDirection(P2PUserId("c"), direction));
    EXPECT_EQ(list.GetEntries(), (P2PGlsList::Entries{{P2PUserId("a"), 1}, {P2PUserId("b"), 0}}));
}
