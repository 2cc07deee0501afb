/*
 * Feeds parsed TMsg documents to a TestServer and checks which verbs ran and what was answered.
 * The fixture registers a few paths whose RecordingVerb objects write to one shared call list,
 * each with a fixed status. The tests look at both sides, the calls made and the responses sent,
 * because the two can differ: an async request or a 408 runs a verb and sends nothing.
 */
#include "base/ttimings.h"
#include "commandserver.h"
#include "commandtestsupport.h"
#include "common/tversion.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

namespace {
// The status returned by before decides what follows: with 200 the verb runs and after is called,
// with 401 neither happens and 401 becomes the answer.
class StatusObserver : public TIfCommand::Observer
{
public:
    explicit StatusObserver(int status) : _status(status) {}
    int before(TIfCommand::Noun*, const std::string&, TRequest&, TResponse&) override
    {
        ++befores;
        return _status;
    }
    void after(TIfCommand::Noun*, const std::string&, TRequest&, TResponse&) override { ++afters; }
    int befores = 0;
    int afters = 0;

private:
    int _status;
};

// The nouns and the call list are members of the fixture, so they outlive the server that each
// test creates in its body and that is given their addresses.
class DispatchTest : public ::testing::Test
{
protected:
    std::vector<RecordingVerb::Call> calls;
    TIfCommand::Noun contactsNoun;
    TIfCommand::Noun groupsNoun;

    TestServer::Registration registration()
    {
        return [this](TestServer& s) {
            s.addNoun("/Session/*/Contacts", &contactsNoun);
            // The last argument names the root of the body that the verb puts into its answer;
            // verbs registered without it are checked by status alone.
            s.addVerb("/Session/*/Contacts", new RecordingVerb("GET", 200, &calls, "ContactList"));
            s.addVerb("/Session/*/Contacts", new RecordingVerb("PUT", 409, &calls));
            s.addNoun("/Session/*/Groups", &groupsNoun);
            s.addVerb("/Session/*/Groups", new RecordingVerb("POST", 200, &calls, "GroupList"));
            s.addVerb("/Slow", new RecordingVerb("POST", 408, &calls));
            s.addVerb("/PostOnly", new RecordingVerb("POST", 200, &calls));
        };
    }
};
}

// "Contacts" is appended to the message's path, giving "/Session/7/Contacts". The second element
// has a type but no method and runs as POST, although the message says GET: the message's method
// is not used for it.
TEST_F(DispatchTest, ElementsRelativeToTheMessagesPathRunInOrder)
{
    TestServer server(0, registration());
    std::unique_ptr<TCommandMsgBase> message = parse(
        "<TMsg Type=\"/Session/7\" Method=\"GET\"><TReq Type=\"Contacts\" Method=\"GET\"/>"
        "<TReq Type=\"Groups\"/><Client>Zorbel.RT.IF.X.CLI#3</Client></TMsg>");
    server.receive(*message);

    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("/Session/7/Contacts", calls[0].path);
    EXPECT_EQ("GET", calls[0].method);
    EXPECT_EQ("/Session/7/Contacts", calls[0].nounPath);
    EXPECT_EQ("/Session/7/Groups", calls[1].path);
    EXPECT_EQ("POST", calls[1].method);

    // One message gives one response with an element for each request element, in the same order.
    // The types are repeated as they were sent, relative, not as the full paths.
    ASSERT_EQ(1u, server.responseCount());
    TResponse& response = server.response(0);
    ASSERT_EQ(2, response.getNumElements());
    EXPECT_EQ("SUCCESS", response.getStatusWord(0));
    EXPECT_EQ("Contacts", response.getElementType(0));
    EXPECT_EQ("Groups", response.getElementType(1));
    EXPECT_EQ("ContactList", response.getElementXML(0)->rootName());
    EXPECT_EQ("GroupList", response.getElementXML(1)->rootName());
    EXPECT_EQ("Zorbel.RT.IF.X.CLI#3", response.getClientInfo());
}

// Here both path and method come from the message. The answer invents nothing: without a client in
// the request it has none, and the missing type stays empty.
TEST_F(DispatchTest, AnElementWithoutATypeUsesTheMessagesPathAndMethod)
{
    TestServer server(0, registration());
    server.receive(*parse("<TMsg Type=\"/Session/7/Contacts\" Method=\"PUT\"><TReq/></TMsg>"));
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("PUT", calls[0].method);
    ASSERT_EQ(1u, server.responseCount());
    EXPECT_EQ(409, server.response(0).getStatus(0));
    EXPECT_FALSE(server.response(0).exists("/TMsg/Client"));
    EXPECT_EQ("", server.response(0).getElementType(0));
}

// The first path exists but has no GET verb, the second does not exist. Both answers are 404 and
// only the log lines tell the cases apart.
TEST_F(DispatchTest, UnknownMethodOrPathIs404WithTheVersion)
{
    TLogCapture log("Zorbel.RT.IF.Test.SVR");
    TestServer server(0, registration());
    server.receive(*parse("<TMsg><TReq Type=\"/PostOnly\" Method=\"GET\"/></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/Missing/x\" Method=\"GET\"/></TMsg>"));
    ASSERT_EQ(2u, server.responseCount());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(404, server.response(i).getStatus(0));
        EXPECT_EQ(TVersion().toString(), server.response(i).getValue("/TMsg/TRes/ZorbelVersion"));
    }
    EXPECT_TRUE(log.contains("could not find command GET for URL /PostOnly", "WARN"));
    EXPECT_TRUE(log.contains("could not find command path for URL /Missing/x", "WARN"));
    EXPECT_TRUE(calls.empty());
}

// Mode 1 serves the pages, whose port anyone on the machine can reach: an
// unknown path is no fatal fault, and a flood of them costs a line a period.
TEST_F(DispatchTest, NotFoundModeOneAnswersWithoutBodyAndLogsAWarningAPeriod)
{
    const double scale = TTimings::scale();
    TTimings::setScale(1000);
    TLogCapture log("Zorbel.RT.IF.Test.SVR");
    TestServer server(1, registration());
    for (int i = 0; i < 20; ++i)
        server.receive(*parse("<TMsg><TReq Type=\"/Missing/" + std::to_string(i) + "\" Method=\"GET\"/></TMsg>"));
    // Put back before the checks, since a fatal assertion leaves the test at once and would carry
    // the changed scale into the next one.
    TTimings::setScale(scale);
    ASSERT_EQ(20u, server.responseCount());
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(404, server.response(i).getStatus(0));
        EXPECT_FALSE(server.response(i).exists("/TMsg/TRes/ZorbelVersion"));
    }
    // The one line comes from the first refusal, so it names "/Missing/0" and counts a single
    // request; the other 19 are answered but add no line.
    ASSERT_EQ(1u, log.lines().size()) << log.all();
    EXPECT_TRUE(log.contains("could not find command path for URL /Missing/0 (1 request refused", "WARN"))
        << log.all();
}

TEST_F(DispatchTest, OutsideValuesAreAnsweredInsteadOfAsserting)
{
    TestServer server(0, registration());
    // Two elements, no root path: no assertion, each element's own path.
    server.receive(*parse("<TMsg><TReq Type=\"/PostOnly\"/><TReq Type=\"/Session/1/Groups\"/></TMsg>"));
    // No path anywhere: 400.
    server.receive(*parse("<TMsg><TReq Method=\"GET\"/><TReq/></TMsg>"));
    ASSERT_EQ(2u, server.responseCount());
    // Neither element names a method, so both run as POST, which is what their paths register.
    EXPECT_EQ(200, server.response(0).getStatus(0));
    EXPECT_EQ(200, server.response(0).getStatus(1));
    EXPECT_EQ(400, server.response(1).getStatus(0));
    EXPECT_EQ(400, server.response(1).getStatus(1));
}

// One TRes is enough to make a document a response, so the third text is dropped as a whole and
// its request for "/PostOnly" does not run.
TEST_F(DispatchTest, ResponsesAndBrokenDocumentsAreIgnored)
{
    TestServer server(0, registration());
    for (const char* text : {"<TMsg><TRes Type=\"/PostOnly\"/></TMsg>", "<TMsg><TReq",
                             "<TMsg><TReq Type=\"/PostOnly\"/><TRes/></TMsg>", "<Other/>"})
        server.receive(*parse(text));
    EXPECT_EQ(0u, server.responseCount());
    EXPECT_TRUE(calls.empty());
}

TEST_F(DispatchTest, AsyncRequestsRunButSendNothing)
{
    TestServer server(0, registration());
    server.receive(*parse("<TMsg><TReq Type=\"/PostOnly\"/><Async/></TMsg>"));
    EXPECT_EQ(1u, calls.size());
    EXPECT_EQ(0u, server.responseCount());
}

// The verbs run one by one, so the first element has already done its work when "/Slow" returns
// 408. The third does not run, and the finished result of the first is not sent either.
TEST_F(DispatchTest, A408EndsTheMessageWithoutAnswer)
{
    TestServer server(0, registration());
    server.receive(*parse("<TMsg><TReq Type=\"/PostOnly\"/><TReq Type=\"/Slow\"/>"
                          "<TReq Type=\"/Session/1/Groups\"/></TMsg>"));
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("/Slow", calls[1].path);
    EXPECT_EQ(0u, server.responseCount());
}

TEST_F(DispatchTest, AnObserverCanStopTheVerb)
{
    StatusObserver refusing(401);
    StatusObserver passing(200);
    TestServer server(0, [&](TestServer& s) {
        s.addVerb("/Locked", new RecordingVerb("POST", 200, &calls), &refusing);
        s.addVerb("/Open", new RecordingVerb("POST", 200, &calls), &passing);
    });
    server.receive(*parse("<TMsg><TReq Type=\"/Locked\"/></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/Open\"/></TMsg>"));
    ASSERT_EQ(2u, server.responseCount());
    EXPECT_EQ(401, server.response(0).getStatus(0));
    EXPECT_EQ(0, refusing.afters);
    EXPECT_EQ(1, passing.afters);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("/Open", calls[0].path);
}

TEST_F(DispatchTest, NounsAndObserversHandedOverAreUsedAndGoWithTheTree)
{
    // Adds one to the counter when the object is destroyed. Mixed into the noun and the observer,
    // it shows that the tree deletes what it was given as unique_ptr.
    struct Counted
    {
        int* gone;
        ~Counted() { ++*gone; }
    };
    struct CountedNoun : TIfCommand::Noun, Counted
    {
        explicit CountedNoun(int* gone) : Counted{gone} {}
    };
    struct CountedObserver : StatusObserver, Counted
    {
        // Hands the address of its call counter out, because the test no longer has the observer
        // once ownership has moved. The parameter hides the member of the same name, hence this->.
        CountedObserver(int* gone, int** befores) : StatusObserver(200), Counted{gone} { *befores = &this->befores; }
    };
    int gone = 0;
    int* befores = nullptr;
    {
        TestServer server(0, [&](TestServer& s) {
            s.addNoun("/Owned", std::make_unique<CountedNoun>(&gone));
            s.addVerb("/Owned", std::make_unique<RecordingVerb>("POST", 200, &calls),
                      std::make_unique<CountedObserver>(&gone, &befores));
        });
        server.receive(*parse("<TMsg><TReq Type=\"/Owned\"/></TMsg>"));
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("/Owned", calls[0].nounPath);
        ASSERT_NE(nullptr, befores);
        // Must be read inside the block: the pointer leads into the observer, which is gone once
        // the server is.
        EXPECT_EQ(1, *befores);
        EXPECT_EQ(0, gone);
    }
    // One for the noun and one for the observer.
    EXPECT_EQ(2, gone);
}
