/*
 * Feeds canned service replies into the onResponse of single client transactions and checks what
 * reaches the fake host: account fields, task events, contact calls and upgrade information. Most
 * tests need no running client: they build a transaction, let reply() wrap a fragment into a
 * message, and read the result back from the host. Events add up in the host over a test, so the
 * counts and lists expected at its end cover every transaction before. The last test instead
 * starts a client on a recording transport and examines the text it sends.
 */
#include "webtestsupport.h"

#include "command/ttransportmemrx.h"
#include "command/ttransporttx.h"
#include "tlogcapture.h"
#include "twaituntil.h"
#include "webservice/tclizorbelserver.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {
using Cli = TCliZorbelServer;

// The fragment may hold several TRes elements side by side, as a hello reply does; the envelope
// gives them the single root that XML demands.
std::unique_ptr<TCommandMsgBase> reply(const std::string& body)
{
    std::unique_ptr<TCommandMsgBase> message(new TCommandMsgBase());
    const std::string text = "<?xml version=\"1.0\"?>\n<TMsg V=\"1.0\">" + body + "</TMsg>";
    message->fromBuffer(text.c_str(), static_cast<int>(text.size()));
    return message;
}

// The expiry lies above 2147483647, the largest signed 32-bit value, so a reader that narrows it
// would fail the comparison with 4102444800 in the register test.
const std::string kAuth = "<Authentication><Signature>SIG</Signature><ExpirationDate>d</ExpirationDate>"
                          "<ExpirationInSeconds>4102444800</ExpirationInSeconds></Authentication>";

class ClientTransactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host goes in before a test builds its transaction, and it must know u1, because
        // results are stored under that user id.
        host = installFakeHost();
        host->addUser("u1", account("z1", "pw", "me@x.org"));
    }
    std::shared_ptr<FakeHost> host;
};
}

TEST_F(ClientTransactionTest, RegisterStoresTheRegistrationAndTheActivationCode)
{
    TAccountXML account;
    Cli::Register t("u1", account, "peer");
    t.onResponse(*reply("<TRes Type=\"Register\" Status=\"SUCCESS\"><Account><ZorbelID>z77</ZorbelID>"
                        + kAuth + "<ActivationCode>A-1</ActivationCode></Account></TRes>"));
    EXPECT_EQ("A-1", Cli::getActivationCode());
    EXPECT_EQ("z77", host->user("u1").registeredId);
    EXPECT_EQ(4102444800LL, host->user("u1").expiry);
    // Comparing the whole list proves that one reply posts exactly one event.
    EXPECT_EQ(std::vector<int>{TTaskFsm::EVENT_SERVER_OK}, host->events("u1"));
    // The same transaction takes a second reply here. The event of the first is still in the list,
    // so only the last entry is compared.
    t.onResponse(*reply("<TRes Type=\"Register\" Status=\"FAILURE\"><Code>EMAIL_IN_USE</Code></TRes>"));
    EXPECT_EQ(TTaskFsm::EVENT_SERVER_FAIL, host->events("u1").back());
}

TEST_F(ClientTransactionTest, SignInFailureIsAnAuthorisationFailure)
{
    // The capture has to exist before onResponse runs, since the error is logged during that call.
    TLogCapture capture("Zorbel.RT.WEB");
    TLoginXML login;
    Cli::SignIn t("u1", login, "peer");
    t.onResponse(*reply("<TRes Type=\"Signin\" Status=\"FAILURE\"><Code>INVALID_CREDENTIALS</Code></TRes>"));
    // A refused sign-in has its own event: Register answers a FAILURE with EVENT_SERVER_FAIL,
    // SignIn with EVENT_SERVER_AUTH_FAIL.
    EXPECT_EQ(std::vector<int>{TTaskFsm::EVENT_SERVER_AUTH_FAIL}, host->events("u1"));
    EXPECT_TRUE(capture.contains("sign in failure", "ERROR"));
}

TEST_F(ClientTransactionTest, HelloStoresTheVersionCheck)
{
    struct Case { std::string versioning; bool newVersion; int size; std::string id; bool expires; int64_t expiry; };
    // The rows run in order against one host and depend on each other. Row two has an empty
    // address, so it counts as no update, and size 123 and version 2.2 are still those of row one.
    // In row three the size "big" reads as 0. An empty CurrentVersionExpires and an absent one
    // both mean that the version does not expire.
    const Case cases[] = {
        {"<UpdateAvailable Size=\"123\" Version=\"2.2\">http://u/p</UpdateAvailable>"
         "<CurrentVersionExpires>1900000000</CurrentVersionExpires>", true, 123, "2.2", true, 1900000000},
        {"<UpdateAvailable Size=\"9\" Version=\"3\"></UpdateAvailable><CurrentVersionExpires/>",
         false, 123, "2.2", false, 0},
        {"<UpdateAvailable Size=\"big\" Version=\"4\">http://v</UpdateAvailable>", true, 0, "4", false, 0},
        // A time of the service no time stamp can hold reads as none.
        {"<UpdateAvailable Size=\"1\" Version=\"5\">http://w</UpdateAvailable>"
         "<CurrentVersionExpires>37869120005555555</CurrentVersionExpires>", true, 1, "5", true, 0},
    };
    for (const Case& c : cases) {
        Cli::HelloServer t("u1", "z1", "2.1.0.165.1");
        t.onResponse(*reply("<TRes Type=\"Versioning\" Status=\"SUCCESS\">" + c.versioning
                            + "</TRes><TRes Type=\"ManageMessage.Get\" Status=\"SUCCESS\"/>"));
        TUpgradeInfoXML info;
        host->getUpgradeInfo(info);
        EXPECT_EQ(c.newVersion, info.newVersion.get()) << c.versioning;
        EXPECT_EQ(c.size, info.size.get()) << c.versioning;
        EXPECT_EQ(c.id, info.newVersionID.get()) << c.versioning;
        EXPECT_EQ(c.expires, info.currentWillExpire.get()) << c.versioning;
        // The date is compared only where an expiry is expected; the 0 in the other rows is a
        // filler.
        if (c.expires) {
            EXPECT_EQ(c.expiry, info.currentExpireDate.get().getSeconds()) << c.versioning;
        }
    }
    // Every hello stores its version check and posts one event, also the one that found no update.
    EXPECT_EQ(4, host->upgradeStores());
    EXPECT_EQ(4u, host->events("u1").size());
}

TEST_F(ClientTransactionTest, HelloWithFailedMessagesPostsNothingButOfflineFetchAlwaysPosts)
{
    TLogCapture capture("Zorbel.RT.WEB");
    Cli::HelloServer hello("u1", "z1", "v");
    // The version part succeeds and only the message part fails, which is enough to hold back the
    // event; the failure code X ends up in the log.
    hello.onResponse(*reply("<TRes Type=\"Versioning\" Status=\"SUCCESS\"/>"
                            "<TRes Type=\"ManageMessage.Get\" Status=\"FAILURE\"><Code>X</Code></TRes>"));
    EXPECT_TRUE(host->events("u1").empty());
    EXPECT_TRUE(capture.contains("Error sending message ManageMessage.Get to server:X", "ERROR"));
    Cli::GetOfflineMsgs fetch("u1", "z1");
    fetch.onResponse(*reply("<TRes Type=\"ManageMessage.Get\" Status=\"SUCCESS\"/>"));
    // This must be an ASSERT: the cast below relies on the last event being a hello response.
    ASSERT_EQ(std::vector<int>{TTaskFsm::EVENT_SERVER_HELLO_RSP}, host->events("u1"));
    auto event = host->takeLastEvent("u1");
    EXPECT_TRUE(static_cast<TTaskFsm::ServerHelloResponseEvent&>(*event).messages.empty());
}

TEST_F(ClientTransactionTest, UserQueryDiscoversOthersAndInvitesOnlyWhenAsked)
{
    TContactList contacts;
    contacts.resize(4);
    const char* emails[] = {"own@x.org", "other@x.org", "new1@x.org", "new2@x.org"};
    // The status decides who is invited among the addresses the service does not know: c2 with
    // "001" is, c3 with "002" is not.
    const char* statuses[] = {"001", "001", "001", "002"};
    for (size_t i = 0; i < 4; ++i) {
        contacts.at(i).email.pri = emails[i];
        contacts.at(i).contactID.set("c" + std::to_string(i));
        contacts.at(i).status = statuses[i];
    }
    Cli::QueryUser t("u1", "z1", contacts);
    EXPECT_EQ(4, t.getMessage()->count("/TMsg/TReq[@Type='QueryUser']/User"));
    t.onResponse(*reply(
        "<TRes Type=\"QueryUser\" Status=\"SUCCESS\">"
        "<User Email=\"own@x.org\" Status=\"ACTIVE\"><ZorbelID>z1</ZorbelID></User>"
        "<User Email=\"other@x.org\" Status=\"ACTIVE\"><ZorbelID>z2</ZorbelID><FirstName>Bob</FirstName>"
        "<LastName>Ray</LastName></User>"
        "<User Email=\"new1@x.org\" Status=\"UNKNOWN\"><ZorbelID/></User>"
        "<User Email=\"new2@x.org\" Status=\"UNKNOWN\"><ZorbelID/></User></TRes>"));
    // The service's name of a user it knows goes to the contact (which
    // keeps it only when it has none); the user's own gets nothing.
    EXPECT_EQ((std::vector<std::string>{"discover c1 z2", "invite c2"}), host->contactCalls());
    EXPECT_EQ(std::vector<std::string>{"c1 Bob Ray"}, host->namesGiven());
}

TEST_F(ClientTransactionTest, DeletedMessagesAreSentAgainUnderANewSignature)
{
    Cli::MessageList messages;
    for (const char* id : {"5", "6"}) {
        auto message = std::make_shared<TXMLDoc>("Message");
        message->setAttribute("/", "ID", id);
        messages.push_back(message);
    }
    Cli::DeleteBuddyMsgs t("u1", "z1", messages);
    // The copy has to carry the same message ids as the original and still differ in its header
    // value, as a request sent again needs a fresh signature.
    auto copy = t.clone();
    TCommandMsgBase* first = t.getMessage();
    TCommandMsgBase* second = copy->getMessage();
    EXPECT_EQ("/ManageMessage.Delete/z1", second->getAttribute("/TMsg", "Type"));
    // XPath positions start at 1, so Message[2] is the second id of the list.
    EXPECT_EQ("6", second->getAttribute("/TMsg/TReq/Message[2]", "ID"));
    EXPECT_NE(first->getValue("/TMsg/Headers/Header"), second->getValue("/TMsg/Headers/Header"));
}

TEST_F(ClientTransactionTest, ProfileRenewalAndLoginUpdateTheAccount)
{
    Cli::GetProfile profile("u1", "me@x.org", "z1");
    profile.onResponse(*reply("<TRes Type=\"Settings.Get\" Status=\"SUCCESS\"><Setting><Profile>"
                              "<FirstName>Ann</FirstName><LastName>Lee</LastName></Profile></Setting></TRes>"));
    EXPECT_EQ("Ann", host->user("u1").firstName);
    Cli::RenewRegistration renew("u1", "z1", "peer");
    renew.onResponse(*reply("<TRes Type=\"Register.Renew\" Status=\"SUCCESS\"><Account>" + kAuth
                            + "</Account></TRes>"));
    EXPECT_EQ("SIG", host->user("u1").signature);
    Cli::Login login("u1", "z1");
    // This reply has no content; its SUCCESS alone marks the address as validated.
    login.onResponse(*reply("<TRes Type=\"Login\" Status=\"SUCCESS\"/>"));
    EXPECT_TRUE(host->user("u1").emailValidated);
    // Three transactions, one event each.
    EXPECT_EQ(3u, host->events("u1").size());
}

namespace {
// Keeps the text of every message the client sends.
class WireTransport : public TTransportTx
{
public:
    WireTransport() : TTransportTx("wire", "WIRE") {}
    void send(std::unique_ptr<TCommandMsgBase> message) override
    {
        // The client may send from a thread of its own while the test polls sent(), so both take
        // the lock.
        std::lock_guard<std::mutex> guard(_mutex);
        // The message is destroyed when this call returns; only its text is kept.
        _sent.push_back(message->toString());
    }
    void sendData(const char*, std::size_t) override {}
    std::vector<std::string> sent()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Returns a copy made under the lock, so the caller can read it without holding the mutex.
        return _sent;
    }

protected:
    // Opening succeeds at once, so the client can start without a network.
    bool doOpen() override { return true; }
    bool doClose() override { return true; }

private:
    std::mutex _mutex;
    std::vector<std::string> _sent;
};
}

TEST_F(ClientTransactionTest, RequestsGoOutAsTheServiceDocumentWithoutACorrelationElement)
{
    // Receiver and sender are declared before the client, which gets their addresses, so they are
    // destroyed after it.
    TTransportMemRx receiver("WEB.wire.rx");
    WireTransport sender;
    Cli::Settings settings;
    settings.plainUrl = "http://127.0.0.1:1/service";
    settings.secureUrl = "https://127.0.0.1:1/service";
    Cli client(settings, &receiver, &sender);
    ASSERT_TRUE(client.Initialize());
    client.Start();
    TLoginXML login;
    login.email = "me@x.org";
    client.send(std::unique_ptr<Cli::SignIn>(new Cli::SignIn("u1", login, "peer")));
    ASSERT_TRUE(waitUntil([&] { return !sender.sent().empty(); }));
    client.Stop();

    const std::string text = sender.sent().front();
    // The sent text is parsed again, so the checks apply to what went out and not to a document in
    // memory.
    TCommandMsgBase sent;
    sent.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    EXPECT_EQ(0, sent.count("/TMsg/Client")) << text;
    // Only the elements; everything else of the envelope is attributes.
    EXPECT_EQ(sent.count("/TMsg/TReq"), sent.count("/TMsg/*")) << text;
    EXPECT_EQ(1, sent.count("/TMsg/TReq[@Type='Signin']")) << text;
}
