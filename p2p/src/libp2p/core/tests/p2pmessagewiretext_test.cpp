/*
 * Holds the straight reader and writer of a message's wire text, P2PMessageWireText, against the
 * slower route through an XML document. A message is built from a Spec, rendered by the document
 * writer as the reference text, and compared with what Serialise gives; for reading, FromText and
 * the document parser must yield the same description. Next to each comparison of results, Write
 * or Read is usually also called directly, because its return value tells whether the straight
 * route was taken. Later tests change single bytes, overwrite an element's content and try every
 * byte value, since a text holding anything but plain bytes has to go through the document.
 */
#include "core/p2pmessage.h"
#include "core/p2pmessagewiretext.h"
#include "core/p2pmessagexml.h"
#include "core/p2pstringdatabuffer.h"
#include "xml/txmldoc.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// One message to build, with the route its text is expected to take. The texts are given
// unescaped, and plain is the return value expected of both Write and Read for this message.
struct Spec
{
    const char* name;
    std::string sourceUser, sourcePeer, destinationUser, destinationPeer, service;
    int32_t receipt;
    std::vector<std::pair<std::string, std::string>> elements;  // name, bytes
    bool plain;  // written straight, not through the document
};

// Builds an outgoing message (false) from the spec. Elements are added in the spec's order, and
// that order shows in both the text and the description.
std::shared_ptr<P2PMessage> made(const Spec& spec)
{
    auto message = std::make_shared<P2PMessage>(false);
    message->Source().SetUserId(P2PUserId(spec.sourceUser));
    message->Source().SetPeerId(P2PPeerId(spec.sourcePeer));
    message->Destination().SetUserId(P2PUserId(spec.destinationUser));
    message->Destination().SetPeerId(P2PPeerId(spec.destinationPeer));
    message->SetServiceId(P2PServiceId(spec.service));
    message->SetReceiptId(spec.receipt);
    for (const auto& [name, bytes] : spec.elements) {
        auto element = std::make_shared<P2PMessageElement>();
        // Pointer and size are passed rather than a C string, so a zero byte inside the content
        // survives: "abc\0" goes in as four bytes, not three.
        element->Set(name, bytes.data(), bytes.size());
        message->AddElement(element);
    }
    return message;
}

// The text the document writer gives the message.
std::string documentText(const P2PMessage& message)
{
    // The record is filled by hand instead of calling Serialise, which may itself take the
    // straight route; the reference would then be compared with itself.
    P2PMessageXML record;
    record._source._userId = message.Source().GetUserId().ToString();
    record._source._peerId = message.Source().GetPeerId().ToString();
    record._destination._userId = message.Destination().GetUserId().ToString();
    record._destination._peerId = message.Destination().GetPeerId().ToString();
    record._destination._serviceId = message.GetServiceId().ToString();
    // Left unset when the message has no receipt id, so that the document writer alone decides how
    // a missing one looks.
    if (message.HasReceiptId())
        record._receiptId.set(message.GetReceiptId());
    std::list<std::shared_ptr<P2PMessageElement>> elements;
    message.GetElements(elements);
    for (const auto& element : elements)
        record._elements.addCopy(*element);
    return P2PStringDataBuffer::Render("P2PMessage", record);
}

std::string textOf(const P2PMessage& message)
{
    // The string is built with the buffer's length, so the comparison covers every byte and
    // doesn't stop at a zero.
    auto buffer = message.Serialise();
    return std::string(buffer->GetData(), buffer->GetLength());
}

// Everything a message read from the wire holds.
std::string describe(const P2PMessage& message)
{
    // Flattens the fields into one line so that a single comparison covers them. A message from
    // u/p to q with service S, receipt 3 and element n gives "u|p||q|S|3|n=YQ=="; the empty place
    // is the missing destination user. Content is compared in its encoded form, without decoding.
    std::string text = message.Source().GetUserId().ToString() + "|" + message.Source().GetPeerId().ToString() +
                       "|" + message.Destination().GetUserId().ToString() + "|" +
                       message.Destination().GetPeerId().ToString() + "|" + message.GetServiceId().ToString() +
                       "|" + std::to_string(message.GetReceiptId());
    std::list<std::shared_ptr<P2PMessageElement>> elements;
    message.GetElements(elements);
    for (const auto& element : elements)
        text += "|" + element->GetName() + "=" + element->GetEncodedContent();
    return text;
}

std::string documentRead(const std::string& text)
{
    // The reference for reading. Broken and empty texts come through here too; what the document
    // makes of them isn't judged, only that FromText arrives at the same.
    TXMLDoc document("MSG");
    document.parseQuietly(text.c_str(), text.size());
    return describe(P2PMessage(document, true));
}

const std::string kPeerA(32, 'a');
// Digits with both lower and upper case, so a route that folded the case of a peer id would show.
const std::string kPeerB = "0123456789abcdef0123456789ABCDEF";
// 1000 bytes become 1336 Base64 characters (334 groups of four), long enough to run through the
// block steps of a reader many times.
const std::string kKilobyte(1000, 'x');

// Both routes are covered at their edges. Only text that stands in the XML as it is decides the
// route: the bytes \xff\xfe in an element's content stay plain because they are written as Base64,
// while "<n>" as an element's name does not. The smallest receipt id is written as -2147483647 - 1
// because the literal 2147483648 does not fit a 32-bit int.
const Spec kSpecs[] = {
    {"ids and one element", "u1@example.com", kPeerA, "u2", kPeerB, "Bench", 0, {{"T", kKilobyte}}, true},
    {"no ids, no elements", "", "", "", "", "", 0, {}, true},
    {"receipt ids", "", kPeerA, "", kPeerB, "MsgRptSvc", -2147483647 - 1, {{"a", "1"}}, true},
    {"largest receipt id", "", kPeerA, "", kPeerB, "S", 2147483647, {}, true},
    {"several elements, empty ones", "u", "p", "v", "q", "S", 7,
     {{"e1", std::string("abc\0", 4)}, {"", ""}, {"e3", "\xff\xfe binary \n"}}, true},
    {"plain punctuation", "a-b_c.d@e+f/g=h:i", "p", "", "q", "x:y", 1, {}, true},
    {"ampersand in a user id", "a&b", "p", "", "q", "S", 0, {}, false},
    {"space in a service id", "", "p", "", "q", "My Service", 0, {}, false},
    {"markup in an element name", "", "p", "", "q", "S", 0, {{"<n>", "x"}}, false},
    {"UTF-8 user id", "j\xc3\xb6rg", "p", "", "q", "S", 0, {}, false},
    {"quote and apostrophe", "\"'", "p", "", "q", "S", 0, {}, false},
    {"carriage return", "", "p", "u\r\n", "q", "S", 0, {}, false},
};

TEST(P2PMessageWireText, WritesWhatTheDocumentWrites)
{
    for (const Spec& spec : kSpecs) {
        auto message = made(spec);
        // Holds for the specs that are not plain as well: for those Serialise has to fall back and
        // still give the document's text.
        EXPECT_EQ(textOf(*message), documentText(*message)) << spec.name;
        std::list<std::shared_ptr<P2PMessageElement>> elements;
        message->GetElements(elements);
        std::string straight;
        // Equal texts alone would also pass if the straight writer refused everything, so its
        // answer is checked by itself.
        EXPECT_EQ(P2PMessageWireText::Write(message->Source(), message->Destination(),
                                            message->GetServiceId().ToString(), message->GetReceiptId(), elements,
                                            straight),
                  spec.plain)
            << spec.name;
    }
}

TEST(P2PMessageWireText, ReadsWhatTheDocumentReads)
{
    std::vector<std::pair<std::string, bool>> texts;  // text, read straight
    for (const Spec& spec : kSpecs)
        texts.push_back({documentText(*made(spec)), spec.plain});
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The smallest full shape, with an empty UserId and one element. The texts built from it
    // differ only in what stands before and after it.
    const std::string body = "<MSG><SRC><UserId>u</UserId><PeerId>p</PeerId></SRC><DST><UserId/><PeerId>q</PeerId>"
                             "<SID>S</SID></DST><R>3</R><ELTS><ELT><NM>n</NM><CTNT>YQ==</CTNT></ELT></ELTS></MSG>";
    // The declaration with its newline before the body and exactly one newline after it is the
    // accepted frame. Without either, or with a second newline or a comment behind, the text
    // belongs to the document.
    texts.push_back({decl + body + "\n", true});
    // Texts the straight reader must refuse: another frame, a space between tags, an entity,
    // CDATA, another root name, a plus sign, tags in another order, missing or doubled, or a text
    // cut short. FromText still has to read them as the document does.
    const std::string others[] = {
        body,
        decl + body,
        decl + body + "\n\n",
        decl + body + "\n<!-- after -->",
        decl + "<MSG> <SRC><UserId>u</UserId><PeerId>p</PeerId></SRC></MSG>\n",
        decl + "<MSG><SRC><UserId>a&amp;b</UserId><PeerId>p</PeerId></SRC></MSG>\n",
        decl + "<MSG><SRC><UserId><![CDATA[c]]></UserId><PeerId>p</PeerId></SRC></MSG>\n",
        decl + "<Other><SRC><UserId>u</UserId><PeerId>p</PeerId></SRC><DST><UserId/><PeerId>q</PeerId><SID>S</SID>"
               "</DST><R>3</R><ELTS/></Other>\n",
        decl + "<MSG><SRC><UserId>u</UserId><PeerId>p</PeerId></SRC><DST><UserId/><PeerId>q</PeerId><SID>S</SID>"
               "</DST><R>+5</R><ELTS><X><NM>n</NM><CTNT>YQ==</CTNT></X></ELTS></MSG>\n",
        decl + "<MSG><SRC><UserId>u</UserId><PeerId>p</PeerId></SRC><DST><UserId/><PeerId>q</PeerId><SID>S</SID>"
               "</DST><R>-0</R><ELTS><ELT><CTNT>YQ==</CTNT><NM>n</NM></ELT></ELTS></MSG>\n",
        decl + "<MSG><SRC><UserId>u</UserId><PeerId>p</PeerId></SRC><DST><UserId/><PeerId>q</PeerId><SID>S</SID>"
               "</DST><R>1</R><ELTS><ELT><NM>n</NM><CTNT>YQ==</CTNT></ELT><ELT><NM>n</NM></ELT></ELTS></MSG>\n",
        decl + "<MSG><SRC><UserId>u</UserId><UserId>w</UserId><PeerId>p</PeerId></SRC></MSG>\n",
        decl + "<MSG><SRC><UserId>u</UserId><PeerId>p</PeerId></SRC><DST><UserId/><PeerId>q</PeerId><SID>S</SID>"
               "</DST><R>1</R><ELTS/>",
        decl + std::string("<MSG><SRC><UserId>u\0x</UserId><PeerId>p</PeerId></SRC></MSG>\n", 55),
        "<MSG><SRC>",
        "",
    };
    for (const std::string& text : others)
        texts.push_back({text, false});
    // Forms the writer doesn't produce but the reader takes: a negative zero, and an empty list
    // written as an opening and a closing tag instead of <ELTS/>.
    texts.push_back({decl + "<MSG><SRC><UserId>u</UserId><PeerId>p</PeerId></SRC><DST><UserId/><PeerId>q</PeerId>"
                            "<SID>S</SID></DST><R>-0</R><ELTS></ELTS></MSG>\n",
                     true});
    // Eleven digits are far beyond int32_t. The straight reader doesn't refuse them, so it has to
    // end at the same number as the document.
    texts.push_back({decl + "<MSG><SRC><UserId>u</UserId><PeerId>p</PeerId></SRC><DST><UserId/><PeerId>q</PeerId>"
                            "<SID>S</SID></DST><R>99999999999</R><ELTS/></MSG>\n",
                     true});
    for (const auto& [text, straight] : texts) {
        auto read = P2PMessage::FromText(text.data(), text.size(), true);
        EXPECT_TRUE(read->IsIncoming());
        EXPECT_EQ(describe(*read), documentRead(text)) << text;
        // A new message for each text, so nothing read from an earlier one can remain in it.
        P2PMessage probe(true);
        EXPECT_EQ(P2PMessageWireText::Read(text.data(), text.size(), probe), straight) << text;
    }
}
// One byte changed anywhere in a text of the straight shape, in a literal,
// a tag or a value: whichever way it is read, it reads as the document
// reads it.
TEST(P2PMessageWireText, AnyOneByteChangedReadsAsTheDocumentReadsIt)
{
    // The two contents differ in their Base64 ending: "abc" gives YWJj without padding, "defgh"
    // gives ZGVmZ2g= with one '='. The changes below therefore also hit a padding character.
    const Spec spec{"ids and two elements", "u1@example.com", kPeerA, "u2", kPeerB, "Bench", 12, {{"T", "abc"}, {"N2", "defgh"}}, true};
    const std::string text = documentText(*made(spec));
    P2PMessage probe(true);
    // If the unchanged text were refused, the loop would only compare the document route with
    // itself.
    ASSERT_TRUE(P2PMessageWireText::Read(text.data(), text.size(), probe));
    for (size_t i = 0; i < text.size(); ++i) {
        // Two replacements for each place: an ordinary letter, and the next byte value, which
        // turns '<' into '=', '>' into '?' and '/' into '0'. A place that already holds 'x' is
        // skipped for the first.
        for (char other : {'x', static_cast<char>(text[i] + 1)}) {
            if (other == text[i])
                continue;
            std::string changed = text;
            changed[i] = other;
            // Only the result is compared, not the route, since a changed letter within a value
            // can leave the text perfectly plain.
            EXPECT_EQ(describe(*P2PMessage::FromText(changed.data(), changed.size(), true)), documentRead(changed))
                << i << " " << changed;
        }
    }
}

// An element knows its content plain only while it is: written as Base64,
// read straight, or copied from one that was. Content that came in any other
// way is checked again, so a text that is not plain never goes straight.
TEST(P2PMessageWireText, AnElementIsTakenAsPlainOnlyWhileItsContentIs)
{
    // Addresses are empty and service and receipt are plain, so the element alone decides what
    // Write returns.
    const auto straight = [](const std::shared_ptr<P2PMessageElement>& element) {
        std::string written;
        return P2PMessageWireText::Write(P2PMessageAddress(), P2PMessageAddress(), "S", 0, {element}, written);
    };
    // Gives a new element on each call, because some cases overwrite theirs. Its content "abc" is
    // held as YWJj.
    const auto set = [] {
        auto element = std::make_shared<P2PMessageElement>();
        element->Set("n", "abc", 3);
        return element;
    };
    auto unplain = std::make_shared<P2PMessageElement>();
    // SetEncoded takes the text as already encoded, so a '<' gets into the content that Set would
    // have turned into Base64.
    unplain->SetEncoded("n", "a<b");
    TXMLDoc document("ELT");
    // 41 is the full length of the literal. The parser resolves the entity, so the content that
    // comes out is "a&b", with a bare ampersand that can't be written as it stands.
    document.parseQuietly("<ELT><NM>n</NM><CTNT>a&amp;b</CTNT></ELT>", 41);
    const std::string received = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MSG><SRC><UserId/><PeerId>p</PeerId>"
                                 "</SRC><DST><UserId/><PeerId>q</PeerId><SID>S</SID></DST><R>0</R><ELTS><ELT><NM>n"
                                 "</NM><CTNT>YWJj</CTNT></ELT></ELTS></MSG>\n";
    // made is a function so that each element is built only when its case is judged, with its own
    // checks run at that moment.
    struct Case { const char* name; std::function<std::shared_ptr<P2PMessageElement>()> made; bool plain; };
    const Case cases[] = {
        {"written as Base64", set, true},
        {"a copy of one written", [&] { return std::make_shared<P2PMessageElement>(*set()); }, true},
        {"read straight", [&] {
             P2PMessage read(true);
             std::shared_ptr<P2PMessageElement> element;
             EXPECT_TRUE(P2PMessageWireText::Read(received.data(), received.size(), read));
             EXPECT_TRUE(read.FindElement("n", element) && element->HasPlainContent());
             return element;
         }, true},
        {"given unplain", [&] { return unplain; }, false},
        {"written, then given unplain", [&] { auto e = set(); e->SetEncoded("n", std::string("a b")); return e; }, false},
        {"written, then copied from an unplain one", [&] { auto e = set(); e->copyFrom(*unplain); return e; }, false},
        {"written, then read from a document", [&] {
             // The element starts out plain and then has its content replaced by the document
             // reader rather than by a setter. The check on "a&b" proves the replacement took
             // place before the route is judged.
             auto e = set();
             TSerialXML::fromMessage(*e, document, "/");
             EXPECT_EQ(e->GetEncodedContent(), "a&b");
             return e;
         }, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(straight(c.made()), c.plain) << c.name;
}

// Every byte value at the start, middle and end of values of lengths around
// the readers' steps: a value is read and written straight exactly when all
// its bytes are plain ones, and then read back as it was.
TEST(P2PMessageWireText, EveryByteDecidesTheRouteWhereverItStands)
{
    // The 70 bytes that may go straight: letters, digits and eight signs, with the Base64
    // characters among them. Space, line breaks, markup signs, zero and everything from 128 up are
    // left out.
    const std::string plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.@+/=:";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MSG><SRC><UserId>u</UserId><PeerId>p"
                             "</PeerId></SRC><DST><UserId/><PeerId>q</PeerId><SID>S</SID></DST><R>1</R><ELTS><ELT>"
                             "<NM>n</NM><CTNT>";
    const std::string tail = "</CTNT></ELT></ELTS></MSG>\n";
    // Lengths just below, at and just above 16, 32, 64 and 128, where a reader that goes by blocks
    // hands over to its handling of the rest.
    for (size_t length : {1, 2, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 80, 127, 128, 129, 1000}) {
        // For length 17 the places are 0, 4, 8, 12 and 16, the last being the single byte behind a
        // 16-byte block. For length 1 all five are 0.
        for (size_t place : {size_t{0}, length / 4, length / 2, length * 3 / 4, length - 1}) {
            for (int c = 0; c < 256; ++c) {
                // The filler 'Q' is plain, so the one byte put in its place decides the outcome
                // alone.
                std::string value(length, 'Q');
                value[place] = static_cast<char>(c);
                const bool expected = plain.find(static_cast<char>(c)) != std::string::npos;
                const std::string text = head + value + tail;
                P2PMessage read(true);
                ASSERT_EQ(P2PMessageWireText::Read(text.data(), text.size(), read), expected) << c << " " << place;
                if (expected) {
                    std::list<std::shared_ptr<P2PMessageElement>> elements;
                    read.GetElements(elements);
                    ASSERT_EQ(elements.size(), 1u);
                    // The value comes back untouched even where it is no valid Base64, as a single
                    // 'Q' is: the reader judges bytes and doesn't decode.
                    EXPECT_EQ(elements.front()->GetEncodedContent(), value);
                }
                // For writing, the value stands as the element's name with a plain content, so
                // this half tests the check on names while the half above tests the one on
                // content.
                auto element = std::make_shared<P2PMessageElement>();
                element->SetEncoded(value, "YQ==");
                std::string written;
                // ASSERT ends the test at the first mismatch; with 17 lengths, 5 places and 256
                // bytes a broken check could otherwise report thousands.
                ASSERT_EQ(P2PMessageWireText::Write(read.Source(), read.Destination(), "S", 1, {element}, written),
                          expected) << c << " " << place;
            }
        }
    }
}
}
