#include "command/trequest.h"
#include "commandtestsupport.h"
#include "xml/tserialxml.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class NoteXML : public TSerialXML::Branch
{
public:
    NoteXML() : Branch("Note", nullptr) {}
    TSerialXML::String text{"Text", this};
};

// A message parsed from text (its names and short texts in the parser's
// dictionary) or built node by node (none).
std::unique_ptr<TCommandMsgBase> make(bool parsed, const std::string& text)
{
    std::unique_ptr<TCommandMsgBase> message = parse(text);
    if (parsed)
        return message;
    return message->cloneMessage();
}
}

// The request made from one element of a message is what a copy of that
// element would be, and the message has its element whole again afterwards.
TEST(Request, MadeFromAnElementAndGivenBack)
{
    struct Case
    {
        const char* message;
        int element;
        const char* request;
    };
    const Case cases[] = {
        {"<TMsg V=\"1.0\"><TReq Type=\"/a\" Method=\"POST\"><Contacts><Contact><FirstName>A &amp; b</FirstName>"
         "<Email><Pri>a@example.com</Pri></Email></Contact><Contact> </Contact></Contacts></TReq></TMsg>",
         0,
         "<TMsg V=\"1.0\"><TReq Type=\"/s/Contacts\" Method=\"GET\"><Contacts><Contact><FirstName>A &amp; b"
         "</FirstName><Email><Pri>a@example.com</Pri></Email></Contact><Contact> </Contact></Contacts></TReq>"
         "</TMsg>"},
        // Attributes other than the path and the method come along in their order.
        {"<TMsg V=\"1.0\" Type=\"/s\"><TReq Type=\"Groups\" X=\"1\"/><TReq Y=\"2\" Type=\"Notes\"><Note>"
         "<Text>t</Text></Note><!--c--></TReq><Client>c</Client></TMsg>",
         1, "<TMsg V=\"1.0\"><TReq Y=\"2\" Type=\"/s/Contacts\" Method=\"GET\"><Note><Text>t</Text></Note>"
            "<!--c--></TReq></TMsg>"},
        {"<TMsg V=\"1.0\"><TReq/></TMsg>", 0, "<TMsg V=\"1.0\"><TReq Type=\"/s/Contacts\" Method=\"GET\"/></TMsg>"},
        // Namespaced elements too.
        {"<TMsg V=\"1.0\"><TReq xmlns:z=\"urn:z\" z:Q=\"q\"><z:Note>n</z:Note></TReq></TMsg>", 0,
         "<TMsg V=\"1.0\"><TReq xmlns:z=\"urn:z\" z:Q=\"q\" Type=\"/s/Contacts\" Method=\"GET\"><z:Note>n</z:Note>"
         "</TReq></TMsg>"},
    };
    for (const bool parsed : {true, false})
        for (const Case& item : cases) {
            SCOPED_TRACE(item.message);
            std::unique_ptr<TCommandMsgBase> message = make(parsed, item.message);
            const std::string before = message->toString();
            {
                TRequest request("/s/Contacts", "GET", *message, item.element);
                EXPECT_EQ(kDeclaration + item.request + "\n", request.toString());
                EXPECT_EQ(kDeclaration + item.request + "\n", request.cloneMessage()->toString());
            }
            EXPECT_EQ(before, message->toString());
        }
}

// What the request's body becomes while it lives is what the message has
// afterwards; the message and the request each end cleanly (a sanitizer build
// sees a name freed twice or lost).
TEST(Request, ChangesToTheBodyStayWithTheMessage)
{
    for (const bool parsed : {true, false}) {
        std::unique_ptr<TCommandMsgBase> message =
            make(parsed, "<TMsg V=\"1.0\"><TReq><Note><Text>old</Text></Note><Other>o</Other></TReq></TMsg>");
        {
            TRequest request("/n", "PUT", *message, 0);
            NoteXML note;
            request.getBody(&note);
            EXPECT_EQ("old", note.text.get());
            note.text = "new";
            request.setBody(note);
            request.addChild("/TMsg/TReq", "Added", "a");
        }
        EXPECT_EQ(kDeclaration + "<TMsg V=\"1.0\"><TReq><Note><Text>new</Text></Note><Other>o</Other>"
                                 "<Added>a</Added></TReq></TMsg>\n",
                  message->toString());
        NoteXML again;
        message->getBody(&again);
        EXPECT_EQ("new", again.text.get());
    }
}
