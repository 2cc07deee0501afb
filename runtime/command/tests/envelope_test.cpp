/*
 * Checks the TMsg envelope of requests and responses: the text it is written as, how that text
 * reads back, and how elements, bodies, status and flags are reached and changed. Messages are
 * built in code or parsed from text, and toString is the usual measure, two messages counting as
 * equal when their texts are. Elements are numbered from 0, and calls that take no number work on
 * the first element or, when a response sets a body, on its current one.
 */
#include "command/tcommandstatus.h"
#include "command/trequest.h"
#include "command/tresponse.h"
#include "commandtestsupport.h"
#include "xml/tserialxml.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// The fields attach themselves to the record through this, and they are written in the order they
// are declared, Text before Number. The tag is a parameter so that a test can have a second record
// with the same fields under another name.
class NoteXML : public TSerialXML::Branch
{
public:
    explicit NoteXML(const char* tag = "Note") : Branch(tag, nullptr) {}
    TSerialXML::String text{"Text", this};
    TSerialXML::Int32 number{"Number", this};
};

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The pointer reaches the builder empty, and the builder must set it, since it is used right
// afterwards.
std::string written(const std::function<void(std::unique_ptr<TCommandMsgBase>&)>& build)
{
    std::unique_ptr<TCommandMsgBase> message;
    build(message);
    return message->toString();
}
}

// Pins the exact text, including the declaration, the version attribute and the final line break.
// The response is given the request but repeats neither its Type nor its Method, and a number that
// was never set is written as 0.
TEST(Envelope, RequestHasTheDocumentedWireForm)
{
    TRequest request("/Session/12/Contacts", "GET");
    request.setClientInfo("Zorbel.RT.IF.ADDIN.CLI");
    EXPECT_EQ(kDeclaration + "<TMsg V=\"1.0\"><TReq Type=\"/Session/12/Contacts\" Method=\"GET\"/>"
              "<Client>Zorbel.RT.IF.ADDIN.CLI</Client></TMsg>\n", request.toString());

    NoteXML note;
    note.text = "a < b";
    TResponse response(200, &request, &note);
    response.setClientInfo(request.getClientInfo());
    EXPECT_EQ(kDeclaration + "<TMsg V=\"1.0\"><TRes Status=\"SUCCESS\"><Note><Text>a &lt; b</Text>"
              "<Number>0</Number></Note></TRes><Client>Zorbel.RT.IF.ADDIN.CLI</Client></TMsg>\n",
              response.toString());
}

// Covers messages from an empty one to one with several elements and flags. A copy made by
// cloneMessage must give the same text as the message it came from.
TEST(Envelope, WrittenAndParsedBackByteForByte)
{
    using Builder = std::function<void(std::unique_ptr<TCommandMsgBase>&)>;
    const Builder builders[] = {
        [](std::unique_ptr<TCommandMsgBase>& m) { m.reset(new TRequest()); },
        [](std::unique_ptr<TCommandMsgBase>& m) { m.reset(new TRequest("/Login", "POST")); },
        [](std::unique_ptr<TCommandMsgBase>& m) {
            NoteXML note;
            // The last two bytes are one character in UTF-8, so the text also checks that
            // characters outside ASCII survive both ways.
            note.text = "quotes \" ' & <tags> \xc3\xa9";
            note.number.set(-7);
            // The note ends with the lambda while the message is written later, so its values must
            // be in the message by the time the constructor returns.
            m.reset(new TRequest("/Session/1/Notes", "PUT", &note));
            m->setClientInfo("Zorbel.RT.IF.X.CLI#12");
            m->setAsync();
            m->setEncrypted(false);
        },
        [](std::unique_ptr<TCommandMsgBase>& m) {
            m.reset(new TRequest());
            m->setType("/Session/7");
            m->setMethod("GET");
            m->addElement("Contacts", "GET");
            NoteXML note;
            m->addElement("Groups", "POST", &note);
        },
        [](std::unique_ptr<TCommandMsgBase>& m) { m.reset(new TResponse()); },
        [](std::unique_ptr<TCommandMsgBase>& m) {
            // Kept under its own type because nextElement is called on a TResponse, while the
            // unique_ptr owns it through the base class.
            TResponse* response = new TResponse(404, nullptr);
            m.reset(response);
            NoteXML note;
            note.text = "x";
            response->nextElement();
            response->setBody(note);
            // Goes to the second element by number; the 404 from the constructor belongs to the
            // first.
            response->setStatus(409, 1);
            response->setClientInfo("c & d");
        },
    };
    for (const Builder& build : builders) {
        const std::string text = written(build);
        std::unique_ptr<TCommandMsgBase> parsed = parse(text);
        EXPECT_EQ(text, parsed->toString());
        EXPECT_EQ(text, parsed->cloneMessage()->toString());
    }
}

// With one element the type can come from it. With two and none on the root there is no single
// answer, and the two getters differ: getType throws, findType returns an empty text. A type set
// on the root settles it for both.
TEST(Envelope, TypeAndMethodComeFromTheOnlyElementOrTheRoot)
{
    TRequest request("/a/b", "GET");
    EXPECT_EQ(1, request.getNumElements());
    EXPECT_EQ("/a/b", request.getType());
    EXPECT_EQ("GET", request.getMethod());

    std::unique_ptr<TCommandMsgBase> two =
        parse("<TMsg V=\"1.0\"><TReq Type=\"x\"/><TReq Type=\"y\"/></TMsg>");
    EXPECT_THROW(two->getType(), std::exception);
    EXPECT_EQ("", two->findType());
    two->setType("/root");
    EXPECT_EQ("/root", two->getType());
    EXPECT_EQ("/root", two->findType());
    two->clearTypeAndMethod();
    EXPECT_EQ("", two->findType());
}

// A single TRes makes the whole document a response: the TReq is neither counted nor numbered, so
// element 1 is "r2".
TEST(Envelope, ElementsOfAMixedDocumentAreTheResponses)
{
    std::unique_ptr<TCommandMsgBase> mixed =
        parse("<TMsg><TReq Type=\"q\"/><TRes Type=\"r1\"/><TRes Type=\"r2\"/></TMsg>");
    EXPECT_EQ("TRes", mixed->getPartName());
    EXPECT_EQ(2, mixed->getNumElements());
    EXPECT_EQ("r2", mixed->getElementType(1));
}

// The elements and the root's attributes are found by walking the tree, not
// by their paths: each must be what its path selects, in documents of every
// shape a peer or a page may send.
TEST(Envelope, ElementsAreWhatTheirPathsSelect)
{
    const char* documents[] = {
        "<TMsg V=\"1.0\" Type=\"/t\" Method=\"GET\"><TReq Type=\"a\" Method=\"PUT\" Status=\"NOT_FOUND\"/></TMsg>",
        "<TMsg><!-- c --><TReq Type=\"a\"/>text<TReq Type=\"b\"/><TReq/></TMsg>",
        "<TMsg><TReq Type=\"q\"/><TRes Type=\"r1\"/><Other/><TRes Type=\"r2\"/></TMsg>",
        "<TMsg xmlns:x=\"urn:x\"><x:TRes Type=\"n\"/><TReq Type=\"plain\"/></TMsg>",
        "<TMsg xmlns=\"urn:x\" Type=\"/t\"><TReq Type=\"a\"/></TMsg>",
        "<Other Type=\"/t\"><TReq Type=\"a\"/></Other>",
        "<TMsg/>",
        "<TMsg><TReq>",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        std::unique_ptr<TCommandMsgBase> message = parse(text);
        const std::string part = message->getPartName();
        EXPECT_EQ(message->count("/TMsg/TRes") > 0 ? "TRes" : "TReq", part);
        EXPECT_EQ(message->count("/TMsg/" + part), message->getNumElements());
        const std::string rootType = message->getAttribute("/TMsg", "Type");
        // The rule for findType in terms of paths: the root's type if there is one, otherwise that
        // of the only element. With no element or several, the root's empty type is the result.
        EXPECT_EQ(!rootType.empty() || message->count("/TMsg/" + part) != 1
                      ? rootType
                      : message->getAttribute("/TMsg/" + part + "[1]", "Type"),
                  message->findType());
        // None of the documents has more than three elements, so -1 and 3 lie outside the range in
        // each. There too the direct access must give what the path gives.
        for (int n = -1; n <= 3; ++n) {
            const std::string path = message->getElementPath(n);
            EXPECT_EQ(message->resolve(path), message->getElementNode(n)) << n;
            EXPECT_EQ(message->getAttribute(path, "Type"), message->getElementType(n)) << n;
            EXPECT_EQ(message->getAttribute(path, "Method"), message->getElementMethod(n)) << n;
            EXPECT_EQ(message->getAttribute(path, "Status"), message->getStatusWord(n)) << n;
        }
        // Written where the path leads, and nowhere when it leads nowhere.
        for (int n = 0; n <= 3; ++n) {
            // The same change is made twice, through paths on a new document and through the
            // setters on the message, and the whole texts are compared. A setter that wrote to a
            // wrong place would show even if the value read back correctly.
            std::unique_ptr<TCommandMsgBase> byPath = parse(text);
            byPath->setAttribute(byPath->getElementPath(n), "Type", "set");
            byPath->setAttribute(byPath->getElementPath(n), "Status", statusToWord(StatusSuccess));
            message->setElementType("set", n);
            message->setStatus(StatusSuccess, n);
            EXPECT_EQ(byPath->toString(), message->toString()) << n;
            // The setters have altered the message, so the next number starts again from the
            // original text.
            message = parse(text);
        }
        std::unique_ptr<TCommandMsgBase> byPath = parse(text);
        byPath->setAttribute("/TMsg", "Method", "POST");
        message->setMethod("POST");
        EXPECT_EQ(byPath->toString(), message->toString());
    }
}

// The argument of isEncrypted is the default for a message that carries no flag. Asking for it
// writes nothing, as the unchanged text shows. Once the flag is set to false, a default of true no
// longer applies, so "set to false" and "never set" are told apart.
TEST(Envelope, EncryptFlag)
{
    TRequest plain;
    const std::string before = plain.toString();
    EXPECT_TRUE(plain.isEncrypted(true));
    EXPECT_EQ(before, plain.toString());

    plain.setEncrypted(false);
    EXPECT_FALSE(plain.isEncrypted(false));
    EXPECT_FALSE(plain.isEncrypted(true));
    EXPECT_EQ("", plain.getAttribute("/TMsg", "Encrypt"));
    plain.setEncrypted(true);
    EXPECT_TRUE(plain.isEncrypted(false));
}

// A caller always gets a number: no status at all and the word UNKNOWN_ERROR both read as 500, the
// same as a failure.
TEST(Envelope, MissingOrUnknownStatusReadsAs500)
{
    EXPECT_EQ(500, parse("<TMsg><TRes/></TMsg>")->getStatus(0));
    EXPECT_EQ(500, parse("<TMsg><TRes Status=\"UNKNOWN_ERROR\"/></TMsg>")->getStatus(0));
    EXPECT_EQ(401, parse("<TMsg><TRes Status=\"UNAUTHORIZED\"/></TMsg>")->getStatus(0));
}

// A document that failed to parse counts as a request without elements, so code that loops over
// the elements simply does nothing.
TEST(Envelope, UnparsableTextHasNoElements)
{
    std::unique_ptr<TCommandMsgBase> broken = parse("<TMsg><TReq>");
    EXPECT_EQ(0, broken->getNumElements());
    EXPECT_EQ("TReq", broken->getPartName());
}

TEST(Envelope, BodiesOfElements)
{
    TRequest request;
    request.addElement("/one", "GET");
    EXPECT_EQ(1, request.getNumElements());
    NoteXML note;
    note.text = "second";
    request.addElement("/two", "POST", &note);
    ASSERT_EQ(2, request.getNumElements());
    EXPECT_EQ("/two", request.getElementType(1));

    NoteXML read;
    request.getBody(&read, 1);
    EXPECT_EQ("second", read.text.get());
    // Without a number the question is about element 0, which was added without a body; the note
    // is in element 1.
    EXPECT_FALSE(request.hasBody(read));

    // A record of the same tag replaces, one of another tag is added.
    note.text = "replaced";
    request.setBody(note, 1);
    NoteXML other("Other");
    request.setBody(other, 1);
    EXPECT_EQ(2, request.count(request.getElementPath(1) + "/*"));
    request.getBody(&read, 1);
    EXPECT_EQ("replaced", read.text.get());

    // Without a document, only the first body element goes.
    request.setBodyXML(nullptr, 1);
    EXPECT_EQ(1, request.count(request.getElementPath(1) + "/*"));
    EXPECT_EQ("Other", request.getElementXML(1)->rootName());
    EXPECT_EQ(nullptr, request.getElementXML(0));
    // A number past the last element gives null just like an element without a body, so the caller
    // cannot tell the two apart by this result.
    EXPECT_EQ(nullptr, request.getElementXML(5));
}

// setBody takes no number here: nextElement has made element 1 the current one, and both records
// go there while element 0 stays empty.
TEST(Envelope, ResponseWritesIntoItsCurrentElement)
{
    TResponse response;
    response.nextElement();
    NoteXML note;
    NoteXML other("Other");
    response.setBody(note);
    response.setBody(other);
    ASSERT_EQ(2, response.getNumElements());
    EXPECT_EQ(2, response.count(response.getElementPath(1) + "/*"));
    EXPECT_EQ(0, response.count(response.getElementPath(0) + "/*"));
}

TEST(Envelope, RequestMadeFromAnElementOfAnother)
{
    std::unique_ptr<TCommandMsgBase> message = parse(
        "<TMsg Type=\"/Session/7\"><TReq Type=\"A\" Method=\"GET\"/>"
        "<TReq Type=\"B\" Method=\"PUT\" Extra=\"e\"><Note><Text>t</Text></Note></TReq></TMsg>");
    // Takes over element 1 with its further attributes and its body, but under the full path given
    // here instead of its relative type "B". The other element of the message is left behind.
    TRequest single("/Session/7/B", "PUT", *message, 1);
    EXPECT_EQ(1, single.getNumElements());
    EXPECT_EQ("/Session/7/B", single.getType());
    EXPECT_EQ("e", single.getAttribute(single.getElementPath(0), "Extra"));
    NoteXML note;
    single.getBody(&note);
    EXPECT_EQ("t", note.text.get());
}

// The last setter called decides the kind of reply, whatever was set before it.
TEST(Envelope, ReplyKinds)
{
    TResponse response;
    EXPECT_EQ(TResponse::ReplyXML, response.getReplyKind());
    response.setFile("/tmp/x");
    EXPECT_EQ(TResponse::ReplyFile, response.getReplyKind());
    NoteXML note;
    note.text = "j";
    response.setJsonText(note);
    EXPECT_EQ(TResponse::ReplyText, response.getReplyKind());
    // The JSON is a bare member without braces around it, so it has to be placed inside an object
    // by whoever uses it. The number appears as a quoted string.
    EXPECT_EQ("\"Note\":{\"Text\":\"j\",\"Number\":\"0\"}", response.getText());

    // A text in pieces is kept apart until it is read whole; whatever is set
    // next replaces it.
    response.setText(std::vector<std::string>{"{", "", "\"a\":1", "}"});
    EXPECT_EQ(TResponse::ReplyText, response.getReplyKind());
    // The empty piece is kept and counted.
    EXPECT_EQ(response.getTextPieces().size(), 4u);
    EXPECT_EQ("{\"a\":1}", response.getText());
    // Reading the text joins the pieces and empties the list, so code that wants the pieces must
    // take them before it calls getText. The joined text stays, and a second call returns the
    // same.
    EXPECT_TRUE(response.getTextPieces().empty());
    EXPECT_EQ("{\"a\":1}", response.getText());
    response.setText(std::vector<std::string>{"x", "y"});
    response.setText("z");
    EXPECT_EQ("z", response.getText());
    response.setText(std::vector<std::string>{"x", "y"});
    response.setFile("/tmp/y");
    // A file reply keeps its path where a text reply keeps its text, so getText returns the path
    // here.
    EXPECT_EQ("/tmp/y", response.getText());
}

// A record given as text is written where its tree would be, the rest of the
// envelope (the element it is in, status, client) as the document has it;
// taken in, the document reads as one made with the tree.
TEST(Envelope, BodyTextIsWrittenWhereTheRecordsTreeWouldBe)
{
    NoteXML note;
    note.text = "a&b";
    note.number.set(7);
    // Body text is markup already: the ampersand is escaped here by hand, while the record above
    // holds it plain.
    const std::string noteText = "<Note><Text>a&amp;b</Text><Number>7</Number></Note>";
    // Four runs, with the body in the first or second element and with or without a client, since
    // the text has to be placed correctly whatever stands before and after it.
    for (int element : {0, 1})
        for (bool client : {false, true}) {
            TResponse tree;
            TResponse text;
            for (int i = 0; i < element; ++i) {
                tree.nextElement();
                text.nextElement();
            }
            tree.setBody(note);
            text.setBodyText(noteText);
            for (TResponse* response : {&tree, &text}) {
                // Status and client are set after the body text, so the rest of the envelope can
                // still change once the text has been given.
                response->setStatus(StatusNotFound, element);
                if (client)
                    response->setClientInfo("c<1>");
            }
            const std::string expected = tree.toString();
            // Makes sure that the record's tree is really written as this very text; otherwise the
            // comparison below would rest on a wrong body text.
            EXPECT_NE(expected.find(noteText), std::string::npos);
            EXPECT_EQ(expected, text.toString()) << element << client;
            // Turns the text into nodes of the document. What is written stays the same, and the
            // value can now be read by its path, unescaped as "a&b".
            text.takeInBodyTexts();
            EXPECT_EQ(expected, text.toString()) << element << client;
            EXPECT_EQ("a&b", text.getValue(text.getElementPath(element, "Note/Text")));
            EXPECT_EQ(StatusNotFound, text.getStatus(element));
        }
}
