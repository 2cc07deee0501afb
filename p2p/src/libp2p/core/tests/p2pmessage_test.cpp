/*
 * Tests a P2P message from the text it writes to the end of its life. Helpers build addressed
 * messages and elements, write a message to a string, and parse a string back as an incoming
 * message, so whole documents can be compared. The tests then follow one path each, such as
 * redirecting, reading damaged text, copying or dropping, and look at the ids, the text or the
 * captured log. An outgoing message destroyed unsent leaves a log line, so tests that capture that
 * log must mind when each copy dies.
 */
#include "base/ttimings.h"
#include "core/p2pmessage.h"
#include "core/p2pmessagexml.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char* const kLogger = "Zorbel.P2P.AbstractLayer.P2PMessage";

std::string textOf(const P2PGenericMessage& message)
{
    auto buffer = message.Serialise();
    return std::string(buffer->GetData(), buffer->GetLength());
}

std::shared_ptr<P2PMessageElement> element(const std::string& name, const std::string& bytes)
{
    auto e = std::make_shared<P2PMessageElement>();
    // The size goes along with the pointer, so a zero byte does not end the content: abc and a
    // zero byte are 4 bytes, not 3.
    e->Set(name, bytes.data(), bytes.size());
    return e;
}

// What a connection does with a received text.
std::shared_ptr<P2PMessage> parse(const std::string& text)
{
    TXMLDoc doc("P2PMessage");
    // The parse result is not looked at: text that is not XML must still give a message, with
    // unknown ids and no elements. The root name above need not match either, as documents rooted
    // in MSG or Other are read too.
    doc.parseQuietly(text.c_str(), text.size());
    return std::make_shared<P2PMessage>(doc, true);
}

// Both addresses are filled in, which SetDestination relies on: it throws for a message that has
// no final destination.
std::shared_ptr<P2PMessage> addressed(bool incoming = false)
{
    auto message = std::make_shared<P2PMessage>(incoming);
    message->Source().SetUserId(P2PUserId("u1"));
    message->Source().SetPeerId(P2PPeerId("p1"));
    message->Destination().SetUserId(P2PUserId("u2"));
    message->Destination().SetPeerId(P2PPeerId("p2"));
    message->SetServiceId(P2PServiceId("MsgRptSvc"));
    return message;
}

std::string contentOf(const P2PMessageElement& e)
{
    std::shared_ptr<char[]> data;
    size_t length = 0;
    // A failed read becomes a marker text, so it cannot be mistaken for content of length 0.
    if (!e.GetContent(data, length))
        return "<none>";
    // A zero byte sits just past the reported length and is not counted in it, so the buffer can
    // also be read as a C string.
    EXPECT_EQ(data[length], '\0');
    return std::string(data.get(), length);
}

TEST(P2PMessage, WritesTheMsgDocumentByteForByte)
{
    auto message = addressed();
    // Base64 turns three bytes into four characters: abc gives YWJj, and the lone zero byte gives
    // AA and two padding signs, so 4 bytes become 8 characters.
    message->AddElement(element("e1", std::string("abc\0", 4)));
    EXPECT_EQ(textOf(*message),
              kDecl + "<MSG><SRC><UserId>u1</UserId><PeerId>p1</PeerId></SRC><DST><UserId>u2</UserId>"
                      "<PeerId>p2</PeerId><SID>MsgRptSvc</SID></DST><R>0</R><ELTS><ELT><NM>e1</NM>"
                      "<CTNT>YWJjAA==</CTNT></ELT></ELTS></MSG>\n");
    EXPECT_EQ(message->GetMessageType(), 0);

    // Unknown ids and no elements give empty elements; a receipt id is written.
    P2PMessage bare(false);
    // The receipt id is signed and keeps its sign in the text.
    bare.SetReceiptId(-7);
    EXPECT_EQ(textOf(bare), kDecl + "<MSG><SRC><UserId/><PeerId/></SRC><DST><UserId/><PeerId/><SID/></DST>"
                                    "<R>-7</R><ELTS/></MSG>\n");
}

TEST(P2PMessage, TheNextHopRedirectsButIsNeverWritten)
{
    auto message = addressed();
    P2PMessageAddress relay;
    relay.SetPeerId(P2PPeerId("relay"));
    // From here on Destination answers the relay, while u2 and p2 are kept apart as the final
    // destination and are what gets written.
    message->SetDestination(relay);
    EXPECT_EQ(message->Destination().GetPeerId().ToString(), "relay");

    auto read = parse(textOf(*message));
    EXPECT_EQ(read->Destination().GetPeerId().ToString(), "p2");
    EXPECT_EQ(read->Destination().GetUserId().ToString(), "u2");
}

TEST(P2PMessage, NextHopNeedsAFinalDestinationAndAnAddress)
{
    TLogCapture log(kLogger);
    P2PMessageAddress relay;
    relay.SetPeerId(P2PPeerId("relay"));
    P2PMessage unaddressed(false);
    EXPECT_THROW(unaddressed.SetDestination(relay), std::runtime_error);
    EXPECT_THROW(addressed()->SetDestination(P2PMessageAddress()), std::runtime_error);
    EXPECT_TRUE(log.contains("_finalDestination.HasInfo()", "FATAL"));
    // This text is not part of the one checked above, where the D is a capital, so one log line
    // cannot satisfy both checks.
    EXPECT_TRUE(log.contains("destination.HasInfo()", "FATAL"));
}

TEST(P2PMessage, ReadsWhatAPeerSendsWithoutFailing)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* source;
        const char* destination;
        int32_t receipt;
        std::vector<std::string> elements;  // name=content
    };
    // The tag around an element does not matter, only the NM and CTNT inside it: the X entry is
    // read as element b. Empty or undecodable content still gives an element, but one without
    // content. A missing R reads as 0.
    const Case cases[] = {
        {"round trip",
         "<MSG><SRC><UserId>u1</UserId><PeerId>p1</PeerId></SRC><DST><UserId>u2</UserId><PeerId>p2</PeerId>"
         "<SID>S</SID></DST><R>12</R><ELTS><ELT><NM>a</NM><CTNT>YWJj</CTNT></ELT>"
         "<X><NM>b</NM><CTNT></CTNT></X></ELTS></MSG>",
         "p1", "p2", 12, {"a=abc", "b=<none>"}},
        {"no elements", "<MSG><SRC><PeerId>p1</PeerId></SRC><R>1</R><ELTS/></MSG>", "p1", "", 1, {}},
        {"no R", "<MSG><DST><PeerId>p2</PeerId></DST></MSG>", "", "p2", 0, {}},
        {"other root", "<Other><SRC><PeerId>p1</PeerId></SRC><Junk/></Other>", "p1", "", 0, {}},
        {"not XML", "<MSG><SRC>", "", "", 0, {}},
        {"empty", "", "", "", 0, {}},
        {"bad content", "<MSG><ELTS><ELT><NM>x</NM><CTNT>%%%</CTNT></ELT></ELTS></MSG>", "", "", 0,
         {"x=<none>"}},
    };
    for (const Case& c : cases) {
        auto message = parse(c.text);
        EXPECT_TRUE(message->IsIncoming()) << c.name;
        EXPECT_EQ(message->Source().GetPeerId().ToString(), c.source) << c.name;
        EXPECT_EQ(message->Destination().GetPeerId().ToString(), c.destination) << c.name;
        EXPECT_EQ(message->GetReceiptId(), c.receipt) << c.name;
        std::list<std::shared_ptr<P2PMessageElement>> elements;
        // The answer is false only when the list is empty; an element whose content cannot be read
        // still counts, as in the bad content case.
        EXPECT_EQ(message->GetElements(elements), !c.elements.empty()) << c.name;
        std::vector<std::string> found;
        for (const auto& e : elements)
            found.push_back(e->GetName() + "=" + contentOf(*e));
        EXPECT_EQ(found, c.elements) << c.name;
    }
}

// The connection's peer is unknown until set, by a copy or as the id the
// connection shares with its messages; no copy of the message carries it.
TEST(P2PMessage, TheConnectionPeerIsUnknownUntilSetAndStaysWithTheMessage)
{
    P2PMessage message(true);
    EXPECT_TRUE(message.GetConnectionPeerId().IsUnknownId());
    message.SetConnectionPeerId(P2PPeerId("copied"));
    EXPECT_EQ(message.GetConnectionPeerId(), P2PPeerId("copied"));
    auto shared = std::make_shared<const P2PPeerId>("shared");
    message.SetConnectionPeerId(shared);
    P2PMessage other(true);
    other.SetConnectionPeerId(shared);
    EXPECT_EQ(message.GetConnectionPeerId(), P2PPeerId("shared"));
    // Equal addresses show that both messages refer to one id object and do not hold equal copies.
    EXPECT_EQ(&message.GetConnectionPeerId(), &other.GetConnectionPeerId());
    // A null pointer puts this message back to unknown and leaves the other message with the
    // shared id.
    message.SetConnectionPeerId(std::shared_ptr<const P2PPeerId>());
    EXPECT_TRUE(message.GetConnectionPeerId().IsUnknownId());
    EXPECT_EQ(other.GetConnectionPeerId(), P2PPeerId("shared"));
    EXPECT_TRUE(other.Clone()->GetConnectionPeerId().IsUnknownId());
    EXPECT_TRUE(other.CloneAsOutgoing()->GetConnectionPeerId().IsUnknownId());
}

TEST(P2PMessage, FindElementGivesTheFirstOfTheName)
{
    // The contents decode to first and second, so the content tells which of the two equal names
    // was found.
    auto message = parse("<MSG><ELTS><ELT><NM>n</NM><CTNT>Zmlyc3Q=</CTNT></ELT>"
                         "<ELT><NM>n</NM><CTNT>c2Vjb25k</CTNT></ELT></ELTS></MSG>");
    std::shared_ptr<P2PMessageElement> found;
    ASSERT_TRUE(message->FindElement("n", found));
    EXPECT_EQ(contentOf(*found), "first");
    // Names are matched with case, so N does not find n.
    EXPECT_FALSE(message->FindElement("N", found));
}

TEST(P2PMessageElement, ContentIsBase64OfTheBytes)
{
    EXPECT_EQ(element("e", "abc")->GetName(), "e");
    struct Case { std::string bytes; const char* base64; };
    const Case cases[] = {{"abc", "YWJj"}, {std::string("abc\0", 4), "YWJjAA=="}, {"", ""}};
    for (const Case& c : cases) {
        auto e = element("e", c.bytes);
        P2PMessage message(false);
        message.AddElement(e);
        const std::string written = *c.base64 ? std::string("<CTNT>") + c.base64 + "</CTNT>" : "<CTNT/>";
        EXPECT_NE(textOf(message).find(written), std::string::npos) << c.base64;
        // Content set to zero bytes reads back as no content, so a reader cannot tell the two
        // apart.
        EXPECT_EQ(contentOf(*e), c.bytes.empty() ? "<none>" : c.bytes);
    }
}

struct NoteXML : TSerialXML::Branch
{
    NoteXML() : Branch("Note", nullptr) {}
    TSerialXML::String text{"Text", this};
};

TEST(P2PMessageElement, SerialContentCarriesARecordWithItsZeroByte)
{
    NoteXML note;
    note.text = "hello";
    P2PMessageElement e;
    // The text is rooted in Note, the record's own name, and not in the Root passed here.
    e.SetSerialContent("rec", "Root", note);
    std::shared_ptr<char[]> data;
    size_t length = 0;
    ASSERT_TRUE(e.GetContent(data, length));
    const std::string text = kDecl + "<Note><Text>hello</Text></Note>\n";
    // The closing zero byte is part of the content, so the length is one more than the text.
    // Building a string from the bare pointer stops at that byte, which is why the next comparison
    // leaves it out.
    EXPECT_EQ(length, text.size() + 1);
    EXPECT_EQ(std::string(data.get()), text);

    NoteXML read;
    EXPECT_TRUE(e.GetSerialContent("Root", read));
    EXPECT_EQ(read.text.get(), "hello");
}

TEST(P2PMessageElement, SerialContentThatIsNotARecordAnswersFalse)
{
    TLogCapture log("Zorbel.RT.XMLC");
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {{"empty", ""}, {"not XML", "secret <Text>"}};
    for (const Case& c : cases) {
        NoteXML read;
        // A value set beforehand shows that a failed read leaves the record as it was.
        read.text = "kept";
        EXPECT_FALSE(element("e", c.bytes)->GetSerialContent("Root", read)) << c.name;
        EXPECT_EQ(read.text.get(), "kept") << c.name;
    }
    // Here the base64 itself cannot be decoded, so there are no bytes to read as XML; the answer
    // is false all the same.
    auto parsed = parse("<MSG><ELTS><ELT><NM>x</NM><CTNT>not base64!</CTNT></ELT></ELTS></MSG>");
    std::shared_ptr<P2PMessageElement> undecodable;
    ASSERT_TRUE(parsed->FindElement("x", undecodable));
    NoteXML read;
    EXPECT_FALSE(undecodable->GetSerialContent("Root", read));
    // Content that cannot be parsed must not turn up in the parser's log.
    EXPECT_EQ(log.all().find("secret"), std::string::npos);
}

// Halves the timings for one test. The scale is static and outlives the fixture, so the destructor
// puts the saved value back; without that, later tests in the same process would run with the
// halved one.
class ScaledTimings : public ::testing::Test
{
protected:
    ScaledTimings() : _saved(TTimings::scale()) { TTimings::setScale(0.5); }
    ~ScaledTimings() override { TTimings::setScale(_saved); }

private:
    double _saved;
};

using P2PMessageCopies = ScaledTimings;

TEST_F(P2PMessageCopies, KeepOrResetStatusShareElementsAndExpireFromTheirMaking)
{
    const apr_time_t lifetime = TTimings::get(TTimings::P2PMessageLifetime);
    // APR times count microseconds, so this is 115000000.
    EXPECT_EQ(lifetime, 115 * APR_USEC_PER_SEC);

    auto original = addressed(true);
    original->SetReceiptId(5);
    original->SetDeliverToAllPeers(true);
    original->AddElement(element("e", "x"));
    // One microsecond after the epoch is long past, so a copy that took over this expiry would
    // fail the range check below.
    original->SetExpirationTime(1);

    // The exact moment of copying is unknown, so the clock is read on both sides of it and the
    // expiry must fall between the two readings, each plus the lifetime.
    const apr_time_t before = apr_time_now();
    auto clone = original->Clone();
    auto outgoing = original->CloneAsOutgoing();
    const apr_time_t after = apr_time_now();

    EXPECT_EQ(clone->GetStatus(), P2PMessageStatus::Incoming);
    EXPECT_EQ(outgoing->GetStatus(), P2PMessageStatus::Outgoing);
    for (const auto& copy : {clone, outgoing}) {
        EXPECT_GE(copy->GetExpirationTime(), before + lifetime);
        EXPECT_LE(copy->GetExpirationTime(), after + lifetime);
        EXPECT_EQ(textOf(*copy), textOf(*original));
        EXPECT_TRUE(copy->GetDeliverToAllPeers());
        std::shared_ptr<P2PMessageElement> a, b;
        ASSERT_TRUE(copy->FindElement("e", a));
        ASSERT_TRUE(original->FindElement("e", b));
        // The pointers are equal, so a change made to an element through one copy would show in
        // the others.
        EXPECT_EQ(a, b);
    }
}

TEST(P2PMessage, OnlyTheLastUnsentCopyLogsItsDestruction)
{
    TLogCapture log(kLogger);
    {
        // Neither of these logs its end: one is marked as sent and the other is incoming.
        auto sent = addressed();
        sent->SetSent();
        auto incoming = addressed(true);
    }
    EXPECT_TRUE(log.lines().empty()) << log.all();

    auto first = addressed();
    first->AddElement(element("secret", "do not log"));
    auto second = first->Clone();
    // A Clone counts as another copy of first, while an outgoing copy counts by itself. Releasing
    // first is therefore silent, as second lives on; second and own then log one line each.
    auto own = first->CloneAsOutgoing();
    first.reset();
    EXPECT_TRUE(log.lines().empty()) << log.all();
    // The status set here is the one named in the line logged when second is released.
    second->SetDropped(second);
    second.reset();
    own.reset();
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{
                  "Destroying unsent message with status Dropped messageDestination UID: u2 PID: p2 SID: MsgRptSvc",
                  "Destroying unsent message with status Outgoing messageDestination UID: u2 PID: p2 SID: MsgRptSvc"}));
    EXPECT_EQ(log.all().find("do not log"), std::string::npos);
}

TEST(P2PMessage, SetDroppedTakesOnlyItsOwnPointer)
{
    TLogCapture log(kLogger);
    auto message = addressed();
    auto other = addressed();
    // Both messages have the same ids, but the check compares pointers, so another message is
    // refused even when it looks the same.
    EXPECT_THROW(message->SetDropped(other), std::runtime_error);
    EXPECT_TRUE(log.contains("this==message.get()", "FATAL"));
    // Both are marked as sent, so their destruction adds no unsent lines to the log.
    message->SetSent();
    other->SetSent();
}

} // namespace
