/*
 * Tests the envelope classes through their public methods: status words in both directions,
 * element paths, the written form of requests and answers, and body records. Written envelopes are
 * compared as whole texts, so a change in element order, escaping or empty tags makes a test fail.
 * Inputs for the path and body tests are parsed from literal messages.
 */
#include "link/base/tstatus.h"
#include "link/command/tcommandstatus.h"
#include "link/command/trequest.h"
#include "link/command/tresponse.h"
#include "link/records/tcontact.h"
#include "link/records/tsharedrecords.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace wexmar {
namespace {

// Drops the XML declaration so that expected texts can begin at the root element. It relies on
// toString writing one that ends in "?>" and a line break, the three characters skipped here.
std::string body(TXMLDoc& doc)
{
    const std::string text = doc.toString();
    return text.substr(text.find("?>\n") + 3);
}

void parse(TXMLDoc& doc, const std::string& text)
{
    // The length includes the terminating zero that c_str() supplies.
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
}

struct StatusCase
{
    int32_t code;
    const char* written;
    // Differs from code where the code has no word of its own, since "UNKNOWN_ERROR" reads as
    // failureStatus(500).
    int32_t readBack;
};

TEST(AddinEnvelope, StatusWords)
{
    // The unshifted 401 is a bare HTTP status and not an internal code, so it gets no word, just
    // like 0.
    const StatusCase cases[] = {
        {STATUS_OK, "SUCCESS", STATUS_OK},
        {failureStatus(401), "UNAUTHORIZED", failureStatus(401)},
        {failureStatus(404), "NOT_FOUND", failureStatus(404)},
        {failureStatus(409), "CONFLICT", failureStatus(409)},
        {failureStatus(500), "FAIL", failureStatus(500)},
        {failureStatus(400), "UNKNOWN_ERROR", failureStatus(500)},
        {failureStatus(408), "UNKNOWN_ERROR", failureStatus(500)},
        {401, "UNKNOWN_ERROR", failureStatus(500)},
        {0, "UNKNOWN_ERROR", failureStatus(500)},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.written);
        TResponse answer;
        answer.setStatus(c.code, 0);
        EXPECT_EQ(c.written, answer.getStatusWord(0));
        EXPECT_EQ(c.readBack, answer.getStatus(0));
    }
}

struct WordCase
{
    const char* word;
    int32_t status;
};

TEST(AddinEnvelope, RuntimeWordsRead)
{
    // Words are matched exactly, so lower-case "success" counts as a failure.
    const WordCase cases[] = {
        {"SUCCESS", STATUS_OK},
        {"BAD_REQUEST", failureStatus(500)},
        {"REQUEST_TIMEOUT", failureStatus(500)},
        {"UNKNOWN_ERROR", failureStatus(500)},
        {"", failureStatus(500)},
        {"success", failureStatus(500)},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(c.status, wordToStatus(c.word));
    }
}

struct PathCase
{
    const char* message;
    int n;
    const char* sub;
    const char* path;
    const char* type;
};

TEST(AddinEnvelope, ElementPaths)
{
    // The element is found by position: with Client in front, the path names Client and no Type is
    // found. Leading white space is skipped. An empty root supplies no tag, which gives
    // "/TMsg/[1]".
    const PathCase cases[] = {
        {"<TMsg><TReq Type=\"/a\"/><Client>c</Client></TMsg>", 0, "", "/TMsg/TReq[1]", "/a"},
        {"<TMsg><TReq Type=\"/a\"/><TReq Type=\"/b\"/></TMsg>", 1, "", "/TMsg/TReq[2]", "/b"},
        {"<TMsg><TRes Status=\"FAIL\"/></TMsg>", 0, "ZorbelToken", "/TMsg/TRes[1]/ZorbelToken", ""},
        {"<TMsg><Client>c</Client><TReq Type=\"/a\"/></TMsg>", 0, "", "/TMsg/Client[1]", ""},
        {"<TMsg> <TReq Type=\"/a\"/></TMsg>", 0, "", "/TMsg/TReq[1]", "/a"},
        {"<TMsg/>", 0, "", "/TMsg/[1]", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.message);
        TCommandMsgBase message;
        parse(message, c.message);
        EXPECT_EQ(c.path, message.getElementPath(c.n, c.sub));
        EXPECT_EQ(c.type, message.getElementType(c.n));
    }
}

TEST(AddinEnvelope, RequestIsWrittenInWireOrder)
{
    TContact contact;
    contact.firstName = "A & B";
    TRequest request("/Session/1/Contacts/AddIn", "POST", &contact);
    // Called before setClientInfo, in the order the expected text has the two elements.
    request.setAsync();
    request.setClientInfo("addin & co");
    EXPECT_EQ("<TMsg><TReq Type=\"/Session/1/Contacts/AddIn\" Method=\"POST\"><Contact><FirstName>A &amp; B"
              "</FirstName><LastName/><Email><Pri/><Alts/></Email></Contact></TReq><Async/>"
              "<Client>addin &amp; co</Client></TMsg>\n",
              body(request));
    EXPECT_TRUE(request.isAsync());
    EXPECT_EQ("addin & co", request.getClientInfo());
    // A second call has to replace the text in the existing Client element, not add another.
    request.setClientInfo("other");
    EXPECT_EQ(1, request.count("/TMsg/Client"));
}

TEST(AddinEnvelope, AnswerWithoutClientHasNone)
{
    TResponse answer;
    EXPECT_EQ("<TMsg><TRes Status=\"SUCCESS\"/></TMsg>\n", body(answer));
    EXPECT_EQ("", answer.getClientInfo());
    EXPECT_FALSE(answer.isAsync());
}

TEST(AddinEnvelope, BodiesOfElementZero)
{
    TCommandMsgBase answer;
    parse(answer, "<TMsg><TRes Status=\"SUCCESS\"/></TMsg>");
    TZorbelTokenField token;
    token = "stale";
    // The answer has no ZorbelToken child yet, so the old value must survive the read.
    answer.getBody(&token, 0);
    EXPECT_EQ("stale", token.get());

    parse(answer, "<TMsg><TRes Status=\"SUCCESS\"><ZorbelToken>42</ZorbelToken></TRes></TMsg>");
    answer.getBody(&token, 0);
    EXPECT_EQ("42", token.get());

    TProgressXML progress;
    progress.cur.set(1);
    answer.setBody(progress, 0);
    // The second write must land in the Progress child that the first one added: one element,
    // holding 2.
    progress.cur.set(2);
    answer.setBody(progress, 0);
    EXPECT_EQ(1, answer.count("/TMsg/TRes/Progress"));
    EXPECT_EQ("2", answer.getValue("/TMsg/TRes/Progress/cur"));
    // Set up before the failing call, because the assertion both logs at FATAL and throws.
    TLogCapture asserts("Zorbel.Assert");
    EXPECT_THROW(answer.getBody(nullptr, 0), std::runtime_error);
    EXPECT_TRUE(asserts.contains("Assertion failed: body ", "FATAL")) << asserts.all();
}

}
}
