/*
 * Feeds hand-built XML replies to the transactions of the web-service client and checks which way
 * each one leaves: success, failure, retry, refusal or lost transport. The fixture installs a fake
 * host, a counting failure handler and shortened timings, then hands out probe transactions that
 * count their own outcomes. Much of the checked state (handler, retry count, clock offset, secure
 * base, timing scale) is shared by the whole process, so it has to be put back after each test.
 * The remaining tests cover what is logged at which level, when credentials may be sent, and how a
 * generic transaction is cloned and calls back.
 */
#include "webtestsupport.h"

#include "base/tstoprequest.h"
#include "base/ttimings.h"
#include "command/ttransporttx.h"
#include "tlogcapture.h"
#include "twaituntil.h"
#include "webservice/tifzorbelserverbase_transaction.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <chrono>
#include <future>

namespace {
using Base = TIfZorbelServerBase;

// Puts the body unescaped inside a TMsg element, so it has to be well-formed XML itself; an empty
// body gives a message without any result element. Callers pass *reply(...) directly: the
// temporary lives to the end of that statement, which covers the synchronous onResponse call.
std::unique_ptr<TCommandMsgBase> reply(const std::string& body)
{
    std::unique_ptr<TCommandMsgBase> message(new TCommandMsgBase());
    const std::string text = "<?xml version=\"1.0\"?>\n<TMsg V=\"1.0\">" + body + "</TMsg>";
    message->fromBuffer(text.c_str(), static_cast<int>(text.size()));
    return message;
}

struct Outcome
{
    int successes = 0;
    int failures = 0;
};

// Counts into an Outcome owned by the fixture, so the transaction must not outlive the test.
// Success is only counted, while failure also runs the base class's handling after the count.
class ProbeTransaction : public Base::HttpTransaction
{
public:
    ProbeTransaction(Outcome& outcome, std::unique_ptr<TCommandMsgBase> message)
        : HttpTransaction("u1", std::move(message), defaultTimeout()), _outcome(outcome) {}
    // A clone shares the same Outcome, so its results add to those of its source, but it carries a
    // fresh "/X" message instead of a copy of the request.
    std::unique_ptr<HttpTransaction> clone() override
    {
        return std::unique_ptr<HttpTransaction>(
            new ProbeTransaction(_outcome, std::unique_ptr<TCommandMsgBase>(new Base::ZorbelMsg("/X"))));
    }
    void onSuccess(TCommandMsgBase&) override { ++_outcome.successes; }
    void onFailure(TCommandMsgBase& r) override
    {
        ++_outcome.failures;
        HttpTransaction::onFailure(r);
    }

private:
    Outcome& _outcome;
};

// Counts the calls and does nothing else. In particular retry() sends nothing again, so each
// further reply in a test is one the test itself delivers.
class RecordingHandler : public Base::FailureHandler
{
public:
    void retry(const std::string& userId, Base::HttpTransaction&) override { ++retries; }
    void authorizationFailed(const std::string& userId, Base::HttpTransaction&) override { ++refusals; }
    void transportFailed(const std::string& userId) override { ++lost; }
    int retries = 0, refusals = 0, lost = 0;
};

class CapturingTransport : public TTransportTx
{
public:
    CapturingTransport() : TTransportTx("mem", "CAP") {}
    // The message is destroyed on return; only the number of sends is kept.
    void send(std::unique_ptr<TCommandMsgBase> message) override { ++sent; }
    void sendData(const char*, std::size_t) override {}
    int sent = 0;

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }
};

const char* kExpired = "<TRes Type=\"Login\" Status=\"FAILURE\"><Code>REQUEST_EXPIRES</Code>"
                       "<Timestamp>%TS%</Timestamp></TRes>";

// Replaces the four characters of the %TS% marker with the seconds in decimal: expiredAt(1) yields
// <Timestamp>1</Timestamp>.
std::string expiredAt(int64_t seconds)
{
    std::string text = kExpired;
    text.replace(text.find("%TS%"), 4, std::to_string(seconds));
    return text;
}

class TransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = installFakeHost();
        host->addUser("u1", account("z1", "pw"));
        // The old scale has to be read before it is overwritten, since TearDown restores it from
        // here. At 0.001 a back-off of 2 s shrinks to 2 ms, which lets the tests run through real
        // retries.
        oldScale = TTimings::scale();
        TTimings::setScale(0.001);
        Base::setFailureHandler(&handler);
        Base::resetRetryCount();
    }
    void TearDown() override
    {
        // The handler is a member of the fixture and dies with it, so the static pointer to it
        // must be cleared first.
        Base::setFailureHandler(nullptr);
        Base::resetRetryCount();
        // The expiry tests move the clock by an hour. Left in place, that offset would break the
        // test that expects exactly 0 after a reply without a usable time.
        Base::setServerTime(apr_time_now() / APR_USEC_PER_SEC);
        TTimestamp::setClockOffset(0);
        Base::setSecureBase("");
        Base::setPlainPasswordsAllowed(false);
        TTimings::setScale(oldScale);
    }
    // Builds a new transaction on each call, all counting into the one outcome. The message is the
    // secure kind, which the test on sending credentials depends on.
    std::unique_ptr<ProbeTransaction> transaction()
    {
        return std::unique_ptr<ProbeTransaction>(new ProbeTransaction(
            outcome, std::unique_ptr<TCommandMsgBase>(new Base::SecureZorbelMsg("u1", "/Login/z1"))));
    }
    std::shared_ptr<FakeHost> host;
    RecordingHandler handler;
    Outcome outcome;
    double oldScale = 1;
};
}

TEST_F(TransactionTest, OnlyTheFirstElementDecidesSuccess)
{
    auto t = transaction();
    t->onResponse(*reply("<TRes Status=\"SUCCESS\"/><TRes Status=\"FAILURE\"/>"));
    t->onResponse(*reply("<TRes Status=\"FAILURE\"/><TRes Status=\"SUCCESS\"/>"));
    EXPECT_EQ(1, outcome.successes);
    EXPECT_EQ(1, outcome.failures);
}

TEST_F(TransactionTest, ExpiredReplyCorrectsTheClockAndRetriesWithGrowingCount)
{
    auto t = transaction();
    const int64_t now = apr_time_now() / APR_USEC_PER_SEC;
    // The service's time lies one hour ahead, so the offset becomes about 3600. The tolerance of 2
    // allows for seconds that pass between reading the clock here and handling the reply.
    t->onResponse(*reply(expiredAt(now + 3600)));
    EXPECT_EQ(1, handler.retries);
    EXPECT_EQ(1, Base::getRetryCount());
    EXPECT_NEAR(3600, Base::getClockOffset(), 2);
    t->onResponse(*reply(expiredAt(now + 3600)));
    EXPECT_EQ(2, Base::getRetryCount());
    // A success ends the series: the count falls from 2 to 0, while the handler's total stays at 2
    // and no failure was ever reported.
    t->onResponse(*reply("<TRes Status=\"SUCCESS\"/>"));
    EXPECT_EQ(0, Base::getRetryCount());
    EXPECT_EQ(2, handler.retries);
    EXPECT_EQ(0, outcome.failures);
}

TEST_F(TransactionTest, ExpiredRetriesAreBoundedInCountAndWait)
{
    auto t = transaction();
    const int64_t now = apr_time_now() / APR_USEC_PER_SEC;
    // One reply more than the limit: the first kMaxExpiredRetries go to the handler, the last one
    // becomes a failure and resets the count for the next series.
    for (int i = 0; i < Base::kMaxExpiredRetries + 1; ++i)
        t->onResponse(*reply(expiredAt(now)));
    EXPECT_EQ(Base::kMaxExpiredRetries, handler.retries);
    EXPECT_EQ(1, outcome.failures);
    EXPECT_EQ(0, Base::getRetryCount());

    // The expected waits are unscaled microseconds, so the fixture's 0.001 has to go. The wait
    // grows by 2 s a try up to 10 s: n = 1 gives 2000000, n = 5 gives 10000000, and n = 300 still
    // gives 10000000 instead of 600 s.
    TTimings::setScale(1);
    int64_t total = 0;
    for (int n = 1; n <= Base::kMaxExpiredRetries; ++n) {
        EXPECT_EQ(std::min<int64_t>(2000000LL * n, 10000000LL), Base::retryWait(n));
        total += Base::retryWait(n);
    }
    EXPECT_EQ(10000000LL, Base::retryWait(300));
    // All the waits together plus one default timeout must stay below the limit for a watched
    // operation; raising the retry limit or the step can break this.
    EXPECT_LT(total + Base::HttpTransaction::defaultTimeout(),
              TTimings::get(TTimings::WatchedOperationLimit));
}

// The back-off runs on the client's thread: its stop must not wait it out.
TEST_F(TransactionTest, AStopOfTheClientsWorkEndsTheBackOffWithoutARetry)
{
    // A back-off of 20 s: far above a stop's wake-up on a loaded machine, and
    // one the stop does not end fails the test soon (the future's end waits
    // it out).
    TTimings::setScale(10);
    // The stop and the transaction are declared before the future, so they are destroyed after it.
    // Even when the assertion below leaves the test early, the thread still has valid references.
    TStopRequest stop;
    auto t = transaction();
    const int64_t now = apr_time_now() / APR_USEC_PER_SEC;
    auto handled = std::async(std::launch::async, [&] {
        // The scope is opened inside the task because the back-off runs on that thread, and it is
        // there that the stop has to be noticed.
        TStopRequest::Scope scope(stop);
        t->onResponse(*reply(expiredAt(now)));
    });
    // The count reaches 1 once the reply has been taken as expired, so the stop is raised only
    // after handling has begun.
    ASSERT_TRUE(waitUntil([] { return Base::getRetryCount() == 1; }));
    stop.raise();
    EXPECT_EQ(std::future_status::ready, handled.wait_for(std::chrono::seconds(10))) << "a back-off of 20 s";
    // Joins the task before the handler's plain int is read, as the other thread could have
    // written it.
    handled.get();
    EXPECT_EQ(0, handler.retries);
}

TEST_F(TransactionTest, ExpiredReplyWithoutServiceTimeKeepsTheClock)
{
    auto t = transaction();
    // "soon" is no number, so the clock offset stays 0, yet the request is still retried.
    t->onResponse(*reply("<TRes Status=\"FAILURE\"><Code>REQUEST_EXPIRES</Code><Timestamp>soon</Timestamp></TRes>"));
    EXPECT_EQ(0, Base::getClockOffset());
    EXPECT_EQ(1, handler.retries);
}

TEST_F(TransactionTest, UnauthorisedReplyGoesToTheHandlerAndIsLoggedMasked)
{
    TLogCapture capture("Zorbel.RT.WEB");
    auto t = transaction();
    t->onResponse(*reply("<TRes Status=\"UNAUTHORIZED\"><Account><Pwd>PW</Pwd>"
                         "<ActivationCode>ACT</ActivationCode></Account></TRes>"));
    // A refusal goes to the handler instead of onFailure, hence no failure is counted.
    EXPECT_EQ(1, handler.refusals);
    EXPECT_EQ(0, outcome.failures);
    EXPECT_TRUE(capture.contains("authorization failed: ", "ERROR"));
    EXPECT_FALSE(capture.contains("ACT"));
    EXPECT_FALSE(capture.contains(">PW<"));
}

// What a failed reply carries of the user (names, addresses, message texts)
// is logged only at DEBUG; its type and code above it.
TEST_F(TransactionTest, AFailedReplysPersonalDataIsLoggedOnlyAtDebug)
{
    const std::string person = "<Account><FirstName>Ann</FirstName><Email><Pri>ann@example.com</Pri></Email>"
                               "<Message>see you</Message></Account>";
    struct Case
    {
        const char* status;
        const char* line;
    };
    const Case cases[] = {{"UNAUTHORIZED", "authorization failed: Login CODE1"},
                          {"FAILURE", "unknown server error: Login CODE1"}};
    for (const Case& c : cases) {
        // A new capture for each case, so that lines logged for the first status cannot satisfy
        // the checks of the second.
        TLogCapture capture("Zorbel.RT.WEB");
        transaction()->onResponse(*reply(std::string("<TRes Type=\"Login\" Status=\"") + c.status +
                                         "\"><Code>CODE1</Code>" + person + "</TRes>"));
        EXPECT_TRUE(capture.contains(c.line)) << capture.all();
        for (const char* personal : {"Ann", "ann@example.com", "see you"}) {
            // The two checks belong together: the second proves that the text was logged at all,
            // without which the first would pass on an empty log.
            EXPECT_FALSE(capture.containsAboveDebug(personal)) << c.status << ": " << capture.all();
            EXPECT_TRUE(capture.contains(personal, "DEBUG")) << c.status << ": " << capture.all();
        }
    }
    TLogCapture capture("Zorbel.RT.WEB");
    auto message = reply("<TRes Type=\"Login\" Status=\"FAILURE\"><Code>CODE1</Code>" + person + "</TRes>");
    Base::ResponseElement("Login", *message).logError(getLogger("Zorbel.RT.WEB"));
    EXPECT_TRUE(capture.contains("Error sending message Login to server:CODE1rsp", "ERROR")) << capture.all();
    EXPECT_FALSE(capture.containsAboveDebug("ann@example.com")) << capture.all();
    EXPECT_TRUE(capture.contains("ann@example.com", "DEBUG")) << capture.all();
}

TEST_F(TransactionTest, WithoutHandlerOrElementEverythingElseIsAFailure)
{
    auto t = transaction();
    // No result element counts as a failure even with the handler still installed. The two replies
    // after its removal would otherwise be a retry and a refusal; they bring the failures to 3.
    t->onResponse(*reply(""));
    EXPECT_EQ(1, outcome.failures);
    Base::setFailureHandler(nullptr);
    t->onResponse(*reply(expiredAt(1)));
    t->onResponse(*reply("<TRes Status=\"UNAUTHORIZED\"/>"));
    EXPECT_EQ(3, outcome.failures);
    EXPECT_EQ(0, handler.retries + handler.refusals);
}

TEST_F(TransactionTest, LostReplyIsATransportFailure)
{
    auto t = transaction();
    t->onTimeout();
    EXPECT_EQ(1, handler.lost);
}

TEST_F(TransactionTest, CredentialsLeaveOnlyForAnHttpsBase)
{
    CapturingTransport transport;
    auto t = transaction();
    // A refused send returns false, hands nothing to the transport and is reported to the handler
    // as a lost transport.
    EXPECT_FALSE(t->send(transport));
    EXPECT_EQ(0, transport.sent);
    EXPECT_EQ(1, handler.lost);

    Base::setSecureBase("http://127.0.0.1:1/service");
    EXPECT_FALSE(transaction()->send(transport));
    // The scheme is accepted in capitals too, so the comparison must ignore case.
    Base::setSecureBase("HTTPS://127.0.0.1:1/service");
    EXPECT_TRUE(transaction()->send(transport));
    EXPECT_EQ(1, transport.sent);

    Base::setSecureBase("");
    // With plain passwords allowed the send goes through without an https base, taking the count
    // from 1 to 2.
    Base::setPlainPasswordsAllowed(true);
    EXPECT_TRUE(transaction()->send(transport));
    EXPECT_EQ(2, transport.sent);
}

TEST_F(TransactionTest, GenericTransactionCallsBackOnlyOnSuccessAndClonesItsRequest)
{
    struct Probe : TSerialXML::Branch
    {
        Probe() : Branch("Rdv", nullptr) {}
        TSerialXML::String value{"Value", this};
    };
    Probe request;
    request.value = "ask";
    auto answer = std::make_shared<Probe>();
    int calls = 0;
    int64_t seen = 0;
    Base::GenericTransaction t("u1", "z1", "Rdv.Get", request,
                               [&](int status, TSerialXML::Leaf& r, int64_t* context) {
                                   ++calls;
                                   seen = *context;
                                   EXPECT_EQ(200, status);
                               },
                               42, answer);
    EXPECT_EQ("/Rdv.Get/z1", t.getMessage()->getAttribute("/TMsg", "Type"));
    EXPECT_EQ("ask", t.getMessage()->getValue("/TMsg/TReq[@Type='Rdv.Get']/Rdv/Value"));
    // Cloned before any reply arrives; the copy has its own message with the request's value in
    // it.
    std::unique_ptr<Base::HttpTransaction> copy = t.clone();
    EXPECT_EQ("ask", copy->getMessage()->getValue("/TMsg/TReq/Rdv/Value"));

    // Neither a failure nor a timeout reaches the callback, and the timeout is not reported to the
    // handler either, unlike that of the probe transaction.
    t.onResponse(*reply("<TRes Status=\"FAILURE\"/>"));
    t.onTimeout();
    EXPECT_EQ(0, calls);
    EXPECT_EQ(0, handler.lost);
    // Answering the clone shows that it took over the callback, the context 42 and the shared
    // answer object, which is filled from the reply's Rdv element.
    copy->onResponse(*reply("<TRes Type=\"Rdv.Get\" Status=\"SUCCESS\"><Rdv><Value>got</Value></Rdv></TRes>"));
    EXPECT_EQ(1, calls);
    EXPECT_EQ(42, seen);
    EXPECT_EQ("got", answer->value.get());
}
