// The client against the stand-in service, over HTTPS with the test CA (and
// plain HTTP in the simulation mode).
#include "webtestsupport.h"

#include "base/ttimings.h"
#include "security/tdsa.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"
#include "tservicestandin.h"
#include "twaituntil.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "webservice/tclizorbelserver.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <apr_time.h>

#include <cstdio>

namespace {
using Cli = TCliZorbelServer;

class ServiceScenarioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testDataRoot();
        oldScale = TTimings::scale();
        TTimings::setScale(0.05);
        host = installFakeHost();
        host->addUser("u1", account("z1", "pw-1", "ann@x.org"));
        // The service knows another password for Bob, so a request signed for u2 is well formed
        // but its digest is refused.
        host->addUser("u2", account("z2", "wrong", "bob@x.org"));
        TTransportHttpClientSideTx::setCaFile(TServiceStandIn::caFile());
        // The retry count is shared by all clients, and a count left by an earlier test would
        // change how an expired request is treated.
        TIfZorbelServerBase::resetRetryCount();
    }
    void TearDown() override
    {
        // The client stops before the service it talks to, and before the clock values it uses are
        // put back.
        client.reset();
        standin.reset();
        TIfZorbelServerBase::setServerTime(apr_time_now() / APR_USEC_PER_SEC);
        // Comes after setServerTime, which changes this offset too and can leave part of a second
        // in it.
        TTimestamp::setClockOffset(0);
        TTimings::setScale(oldScale);
    }

    // The stand-in and a started client on it; plain and secure addresses
    // differ so that each test registers a receiver of its own.
    void startService(bool tls, int runtimeMode = 0, bool giveSecure = true)
    {
        standin.reset(new TServiceStandIn(tls, {{"z1", "ann@x.org", "pw-1", "Ann", "Lee"},
                                                {"z2", "bob@x.org", "right", "Bob", "Ray"}}));
        ASSERT_TRUE(standin->running());
        Cli::Settings settings;
        settings.runtimeMode = runtimeMode;
        if (tls) {
            settings.secureUrl = giveSecure ? standin->baseUrl() : "";
            settings.plainUrl = "http://127.0.0.1:" + std::to_string(standin->port()) + "/plain";
        } else {
            settings.plainUrl = standin->baseUrl();
            settings.secureUrl = giveSecure ? "https://127.0.0.1:1/service" : "";
        }
        client.reset(new Cli(settings));
        ASSERT_TRUE(client->Initialize());
        client->Start();
    }

    std::vector<nlohmann::json> receivedOf(const std::string& type)
    {
        std::vector<nlohmann::json> found;
        // A request can carry several elements. It is added once for each element of the type, so
        // the result counts elements rather than requests. The entries are copies and stay as they
        // are when more requests arrive.
        for (const auto& entry : standin->received())
            for (const auto& t : entry["types"])
                if (t == type)
                    found.push_back(entry);
        return found;
    }

    std::shared_ptr<FakeHost> host;
    std::unique_ptr<TServiceStandIn> standin;
    std::unique_ptr<Cli> client;
    double oldScale = 1;
};
}

TEST_F(ServiceScenarioTest, SignedTransactionsAreAcceptedAndBecomeEvents)
{
    startService(true);
    TContactList contacts;
    contacts.resize(1);
    contacts.at(0).email.pri = "bob@x.org";
    // The service is asked by mail address, but the discovery is reported for this id, so it must
    // come back unchanged.
    contacts.at(0).contactID.set("c9");
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login("u1", "z1")));
    client->send(std::unique_ptr<Cli::GetProfile>(new Cli::GetProfile("u1", "ann@x.org", "z1")));
    client->send(std::unique_ptr<Cli::RenewRegistration>(new Cli::RenewRegistration("u1", "z1", "peer")));
    client->send(std::unique_ptr<Cli::HelloServer>(new Cli::HelloServer("u1", "z1", "2.1.0.165.1")));
    client->send(std::unique_ptr<Cli::GetOfflineMsgs>(new Cli::GetOfflineMsgs("u1", "z1")));
    client->send(std::unique_ptr<Cli::QueryUser>(new Cli::QueryUser("u1", "z1", contacts)));
    // Six requests give five events: the answer to the user query goes to the host as a contact
    // call instead.
    ASSERT_TRUE(host->waitForEvents("u1", 5));
    // The events come in the order of sending. The login, the profile and the renewal give 2, the
    // code of EVENT_SERVER_OK; the hello and the offline messages give 7, the code of
    // EVENT_SERVER_HELLO_RSP.
    EXPECT_EQ((std::vector<int>{2, 2, 2, 7, 7}), host->events("u1"));
    // The query was sent last, so its answer can come after the fifth event. The loop waits up to
    // 200 times 10 milliseconds, two seconds in all.
    for (int i = 0; i < 200 && host->contactCalls().empty(); ++i)
        apr_sleep(10000);
    EXPECT_EQ(std::vector<std::string>{"discover c9 z2"}, host->contactCalls());
    // The host's account was made without a name, so "Ann" can only come from the service.
    EXPECT_EQ("Ann", host->user("u1").firstName);
    EXPECT_TRUE(host->user("u1").emailValidated);
    EXPECT_GT(host->user("u1").expiry, int64_t(apr_time_now() / APR_USEC_PER_SEC));

    const auto received = standin->received();
    ASSERT_EQ(6u, received.size());
    for (const auto& entry : received) {
        EXPECT_EQ("ok", entry["digest"]) << entry.dump();
        EXPECT_EQ("https", entry["scheme"]);
        EXPECT_EQ("application/zorbel+xml", entry["content_type"]);
        const std::string body = entry["body"];
        // The message in memory holds the signed header and the method. Both are meant for the
        // HTTP layer and must not be sent a second time inside the XML.
        EXPECT_EQ(std::string::npos, body.find("Headers")) << body;
        EXPECT_EQ(std::string::npos, body.find("Method=")) << body;
    }
    // The path is the Type of the message added to the base address: a single login names itself
    // and the ZorbelID, while other requests share /General.
    EXPECT_EQ("/service/Login/z1", received[0]["path"]);
    EXPECT_EQ("/service/General", received[1]["path"]);
}

TEST_F(ServiceScenarioTest, SignInGivesACertificateSignedByTheServiceKey)
{
    startService(true);
    TLoginXML login;
    login.pwd = "pw-1";
    // The service knows this address in small letters, so the case of a mail address must not
    // matter.
    login.email = "Ann@X.org";
    client->send(std::unique_ptr<Cli::SignIn>(new Cli::SignIn("u1", login, "peer-1")));
    ASSERT_TRUE(host->waitForEvents("u1", 1));
    EXPECT_EQ(std::vector<int>{TTaskFsm::EVENT_SERVER_OK}, host->events("u1"));
    const FakeHost::User user = host->user("u1");
    EXPECT_EQ("z1", user.registeredId);
    // The service's page of the account, at the service's own address.
    EXPECT_EQ("https://127.0.0.1:" + std::to_string(standin->port()) + "/profile/z1", user.profileUrl);

    FILE* file = std::fopen(TServiceStandIn::dsaPublicKeyFile().c_str(), "r");
    ASSERT_NE(nullptr, file);
    // The key object takes ownership and frees the key with EVP_PKEY_free. An unreadable file
    // gives null, which is checked only after the file has been closed.
    TDsaKey key(PEM_read_PUBKEY(file, nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::fclose(file);
    ASSERT_TRUE(key);
    // The certificate is one text: the expiry in decimal, the letter A and the signature. An
    // expiry of 1900000000 gives a text that starts with "1900000000A".
    const std::string certificate = std::to_string(user.expiry) + "A" + user.signature;
    // Issued for the peer that signed in, not for the account.
    EXPECT_TRUE(verifyCertificate(key.get(), "peer-1", certificate.c_str()));
    EXPECT_FALSE(verifyCertificate(key.get(), "z1", certificate.c_str()));

    login.pwd = "nope";
    client->send(std::unique_ptr<Cli::SignIn>(new Cli::SignIn("u1", login, "peer-1")));
    // The host keeps earlier events, so the wait is for two in total and back() is the answer to
    // the second sign-in.
    ASSERT_TRUE(host->waitForEvents("u1", 2));
    EXPECT_EQ(TTaskFsm::EVENT_SERVER_AUTH_FAIL, host->events("u1").back());
}

TEST_F(ServiceScenarioTest, RegistrationAndItsConfirmation)
{
    startService(true);
    TAccountXML record;
    record.pwd = "pw-3";
    record.firstName = "Cy";
    record.email.pri = "cy@x.org";
    // The account has no ZorbelID yet. Registration has to store one under u3, and the login at
    // the end uses it.
    host->addUser("u3", account("", "pw-3", "cy@x.org"));
    client->send(std::unique_ptr<Cli::Register>(new Cli::Register("u3", record, "peer-3")));
    ASSERT_TRUE(host->waitForEvents("u3", 1));
    EXPECT_EQ(TTaskFsm::EVENT_SERVER_OK, host->events("u3")[0]);
    // The code arrives with the answer to the registration and is kept in static state, so it can
    // be read only after the event above.
    const std::string code = Cli::getActivationCode();
    ASSERT_FALSE(code.empty());
    client->send(std::unique_ptr<Cli::Validate>(new Cli::Validate("u3", code)));
    ASSERT_TRUE(host->waitForEvents("u3", 2));
    // A confirmed account is reported as EVENT_TIMEOUT and not as EVENT_SERVER_OK. A state that
    // waits for the confirmation must react to this event.
    EXPECT_EQ(TTaskFsm::EVENT_TIMEOUT, host->events("u3")[1]);
    // The new account signs its requests with its new ZorbelID.
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login("u3", host->user("u3").zorbelId)));
    ASSERT_TRUE(host->waitForEvents("u3", 3));
    EXPECT_EQ(TTaskFsm::EVENT_SERVER_OK, host->events("u3")[2]);
}

TEST_F(ServiceScenarioTest, SkewedClockGetsExpiredAndTheRetrySucceeds)
{
    startService(true);
    // The service's clock is an hour ahead, so a request stamped with the local time looks an hour
    // old and is refused as expired.
    standin->setControl({{"clock_offset", 3600}});
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login("u1", "z1")));
    // One event for two requests: the client takes the service's time from the refusal, sends the
    // login again by itself and reports only the final result.
    ASSERT_TRUE(host->waitForEvents("u1", 1));
    EXPECT_EQ(std::vector<int>{TTaskFsm::EVENT_SERVER_OK}, host->events("u1"));
    EXPECT_NEAR(3600, TIfZorbelServerBase::getClockOffset(), 3);
    // The success sets the count back, so a later expired request gets its retry as well.
    EXPECT_EQ(0, TIfZorbelServerBase::getRetryCount());
    const auto logins = receivedOf("Login");
    ASSERT_EQ(2u, logins.size());
    EXPECT_TRUE(logins[0].value("expired", false));
    EXPECT_FALSE(logins[1].value("expired", false));
    // The retry is signed anew with the corrected time. Sending the first header again would only
    // expire a second time.
    EXPECT_NE(logins[0]["wsse"], logins[1]["wsse"]);
}

TEST_F(ServiceScenarioTest, RefusedDigestIsAnAuthorisationFailure)
{
    startService(true);
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login("u2", "z2")));
    // No retry here: a wrong digest, unlike an expired one, is final and gives a single event.
    ASSERT_TRUE(host->waitForEvents("u2", 1));
    EXPECT_EQ(std::vector<int>{TTaskFsm::EVENT_SERVER_AUTH_FAIL}, host->events("u2"));
    EXPECT_EQ("bad digest", standin->received().at(0)["digest"]);
}

TEST_F(ServiceScenarioTest, ServiceCertificateIsVerified)
{
    startService(true);
    // Replaces the file from SetUp after the client has started but before its first request. With
    // no CA to check against, the connection fails before any request is sent, and the caller sees
    // a lost network.
    TTransportHttpClientSideTx::setCaFile("/nonexistent/ca.pem");
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login("u1", "z1")));
    ASSERT_TRUE(host->waitForEvents("u1", 1));
    EXPECT_EQ(std::vector<int>{TTaskFsm::EVENT_NETWORK_DISCONNECT}, host->events("u1"));
    EXPECT_TRUE(standin->received().empty());
}

TEST_F(ServiceScenarioTest, CredentialsNeverGoToAPlainAddressOutsideSimulation)
{
    startService(false, 0, false);
    TLoginXML login;
    login.pwd = "pw-1";
    login.email = "ann@x.org";
    client->send(std::unique_ptr<Cli::SignIn>(new Cli::SignIn("u1", login, "p")));
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login("u1", "z1")));
    ASSERT_TRUE(host->waitForEvents("u1", 2));
    // Both kinds are refused, the sign-in that carries the password and the login that carries a
    // digest. The service is running, so an empty list of requests shows that the client held them
    // back.
    EXPECT_EQ((std::vector<int>{TTaskFsm::EVENT_NETWORK_DISCONNECT, TTaskFsm::EVENT_NETWORK_DISCONNECT}),
              host->events("u1"));
    EXPECT_TRUE(standin->received().empty());
}

TEST_F(ServiceScenarioTest, SimulationTalksPlainHttp)
{
    // A secure address is set as well, since giveSecure is true by default. That the request still
    // arrives shows that the simulation mode prefers the plain one.
    startService(false, 1);
    TLoginXML login;
    login.pwd = "pw-1";
    login.email = "ann@x.org";
    client->send(std::unique_ptr<Cli::SignIn>(new Cli::SignIn("u1", login, "p")));
    ASSERT_TRUE(host->waitForEvents("u1", 1));
    EXPECT_EQ(std::vector<int>{TTaskFsm::EVENT_SERVER_OK}, host->events("u1"));
    ASSERT_EQ(1u, standin->received().size());
    EXPECT_EQ("http", standin->received()[0]["scheme"]);
}

TEST_F(ServiceScenarioTest, FailureOnDemandIsOnlyLogged)
{
    startService(true);
    TLogCapture capture("Zorbel.RT.IF.WEB.CLI");
    // "BROKEN" is a code the client has no case for, so the answer ends in the general branch that
    // only writes to the log.
    standin->setControl({{"fail", {{"Login", {{"code", "BROKEN"}}}}}});
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login("u1", "z1")));
    client->send(std::unique_ptr<Cli::GetOfflineMsgs>(new Cli::GetOfflineMsgs("u1", "z1")));
    // The second request is there to be waited for. Its event shows that the login's answer has
    // been handled, and the login itself gives none.
    ASSERT_TRUE(host->waitForEvents("u1", 1));
    EXPECT_EQ(std::vector<int>{TTaskFsm::EVENT_SERVER_HELLO_RSP}, host->events("u1"));
    EXPECT_TRUE(capture.contains("unknown server error: ", "FATAL"));
}

namespace {
// Hands the client's events to a real task state machine.
class MachineHost : public FakeHost
{
public:
    void postEvent(const std::string& userId, std::unique_ptr<TTaskFsm::TaskEvent> event) override
    {
        // Exactly one side takes the event, since it is moved. Events for other users, or while no
        // machine is set, are recorded as in the base class, so a wait on the host still works for
        // them.
        if (machine && userId == machine->getUserId())
            machine->postEvent(std::move(event));
        else
            FakeHost::postEvent(userId, std::move(event));
    }
    // Not owned. The machine must outlive the requests whose answers may still reach it.
    TTaskFsm* machine = nullptr;
};

// The validating state: a login answered OK moves on to waiting for a connection.
class ValidatingState : public TTaskFsm::TaskState
{
public:
    using TaskState::TaskState;
    // Reacts to this one event only; others keep the behaviour of the base state.
    void onServerOk() override { machine().changeState(TTaskFsm::WAITING_FOR_CONNECT); }
};
}

TEST_F(ServiceScenarioTest, RepliesReachTheTaskStateMachineAsItsEvents)
{
    // The installed pointer stays in use after the test ends, so the object must not live on the
    // test's stack.
    static TIfZorbelServer::DefaultAccountFacade facade;
    TIfZorbelServerBase::installAccountFacade(&facade);
    // Takes the place of the host from SetUp, so the accounts have to be added again. Without them
    // nothing could be signed.
    auto machineHost = std::make_shared<MachineHost>();
    machineHost->addUser("u1", account("z1", "pw-1", "ann@x.org"));
    machineHost->addUser("u2", account("z2", "wrong", "bob@x.org"));
    TWebServiceHost::install(machineHost);
    // Only the validating state has a class of its own here. For other types the factory returns
    // null, and the machine still reaches those states, as the checks below show.
    auto factory = [](TTaskFsm& fsm, int type) -> std::unique_ptr<TTaskFsm::TaskState> {
        if (type == TTaskFsm::VALIDATING_REGISTRATION)
            return std::unique_ptr<TTaskFsm::TaskState>(new ValidatingState(type, fsm));
        return nullptr;
    };
    startService(true);

    TTaskFsm accepted("u1", factory, TTaskFsm::VALIDATING_REGISTRATION);
    // Set before the login is sent, or its answer would go to the recorder and the machine would
    // never move.
    machineHost->machine = &accepted;
    accepted.start();
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login("u1", "z1")));
    // Waits up to 500 times 10 milliseconds, five seconds, and ends as soon as the state changes.
    // The check below then tells success from a time-out.
    for (int i = 0; i < 500 && accepted.getStateType() != TTaskFsm::WAITING_FOR_CONNECT; ++i)
        apr_sleep(10000);
    EXPECT_EQ(TTaskFsm::WAITING_FOR_CONNECT, accepted.getStateType());
    accepted.stop();

    // A refused digest is the authorisation failure, which leads to state 3.
    TTaskFsm refused("u2", factory, TTaskFsm::VALIDATING_REGISTRATION);
    // From now on events for u2 reach the second machine, and a late one for u1 would only be
    // recorded.
    machineHost->machine = &refused;
    refused.start();
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login("u2", "z2")));
    for (int i = 0; i < 500 && refused.getStateType() != TTaskFsm::REGISTRATION_OR_LOGIN_FAIL; ++i)
        apr_sleep(10000);
    EXPECT_EQ(TTaskFsm::REGISTRATION_OR_LOGIN_FAIL, refused.getStateType());
    refused.stop();
    // The client ends here and not in TearDown, because both machines are local and an answer
    // after the end of the test would reach a destroyed one.
    client.reset();
    // The installed host is shared by the whole process, so the one from SetUp is put back.
    TWebServiceHost::install(host);
}

// The peer library's requests are signed by the stored account; with no
// account left nothing could sign them, and nothing is sent.
TEST_F(ServiceScenarioTest, ThePeerLibrarysRequestsLeaveOnlyWhileAnAccountSignsThem)
{
    startService(true);
    // The name given here becomes the element's tag in the request, as the last check shows.
    TSerialXML::String body("unused", nullptr);
    body = "peer-1";
    // The call names no user. The client has to find an account that can sign by itself, and it
    // gives no request when there is none.
    auto shutdown = [&] {
        client->requestForPeerLibrary("P2PShutdown", body, nullptr, 0,
                                      std::make_shared<TSerialXML::String>("P2P_EMPTY_HTTP_RESPONSE", nullptr));
    };
    shutdown();
    ASSERT_TRUE(waitUntil([&] { return receivedOf("P2PShutdown").size() == 1; }));

    // Every account gone.
    host = installFakeHost();
    shutdown();
    // The account comes back only after the call, so that the login can be signed. A shutdown kept
    // for later would now have its account and could still be sent.
    host->addUser("u1", account("z1", "pw-1", "ann@x.org"));
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login("u1", "z1")));
    ASSERT_TRUE(waitUntil([&] { return receivedOf("Login").size() == 1; }));
    const std::vector<nlohmann::json> sent = receivedOf("P2PShutdown");
    // Still the one from the start: the second call was dropped, not delayed.
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("ok", sent[0]["digest"]);
    // Two accounts were stored at the time of the first call, and the path shows that z1 signed
    // it.
    EXPECT_EQ("/service/P2PShutdown/z1", sent[0]["path"]);
    EXPECT_NE(std::string::npos, sent[0]["body"].get<std::string>().find("<unused>peer-1</unused>"));
}
