/*
 * Checks that reads answer in JSON or XML as the request asks, and that the state reads report the
 * task machine, the missing settings and the way to the central service. Each test opens a user of
 * its own, then asks through the server and inspects server->last(), which the next request
 * replaces. Environment variables, logger settings, the runtime mode and the permission to connect
 * belong to the whole process, so the tests that change them keep the old values and put them
 * back.
 */
#include "uisessiontest.h"

#include "common/truntimesettings.h"
#include "core/tlogger.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "tlogcapture.h"
#include "tloopbacktcpport.h"
#include "transport/ttransporthttpclientsiderx.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "webservice/tclizorbelserver.h"
#include "xml/taccessrequest.h"
#include "xml/tcontact.h"
#include "xml/tserialxml.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
using Json = nlohmann::json;

// The helpers write rows straight into the tables under userId, so each test opens its user before
// calling them.
class JsonReads : public UiSessionTest
{
protected:
    // Hides the base fixture's addContact, which takes an id. Here no id is set: the table returns
    // the one under which the contact is then read.
    std::string addContact(const std::string& first)
    {
        TContact contact;
        contact.firstName = first;
        contact.lastName = "Lee";
        contact.email.pri = first + "@x.org";
        return TContactTable(userId).addContact(contact);
    }

    // The kind selects the table, outgoing or incoming. The ZorbelID is derived from the contact
    // id, 12 giving z12, so a test can tell which row it got.
    void addRequest(int kind, const std::string& contactId)
    {
        TAccessRequest request;
        request.contactID = contactId;
        request.zorbelID.set("z" + contactId);
        TXMLDoc doc("");
        TSerialXML::toMessage(request, doc, "/");
        // A fatal assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(TAccessRequestTable::DbEntry(userId, kind, contactId).save(doc));
    }

    // Parsing throws when the reply is not JSON, so callers check the status first.
    Json json() { return Json::parse(server->last().getText()); }
};
}

TEST_F(JsonReads, ContactAnswersInJsonOnlyWhenAsked)
{
    open("User0201");
    const std::string id = addContact("Ann");
    ASSERT_EQ(server->ask(base + "/Contacts/" + id, "GET", "<JSON>True</JSON>"), 200);
    ASSERT_EQ(server->last().getReplyKind(), TResponse::ReplyText);
    Json answer = json();
    // The size has to be checked before the lookups, because operator[] on a non-const Json object
    // inserts a null member for a missing key.
    ASSERT_EQ(answer.size(), 1u) << answer.dump();
    EXPECT_EQ(answer["Contact"]["ContactID"], id);
    EXPECT_EQ(answer["Contact"]["FirstName"], "Ann");

    // A missing flag and an explicit False must give the same XML answer.
    for (const std::string& body : {std::string(), std::string("<JSON>False</JSON>")}) {
        ASSERT_EQ(server->ask(base + "/Contacts/" + id, "GET", body), 200);
        EXPECT_EQ(server->last().getReplyKind(), TResponse::ReplyXML);
        EXPECT_EQ(server->last().getValue("/TMsg/TRes/Contact/FirstName"), "Ann");
    }
    // A missing contact is the generic read's 500; a text that is no id never reaches the store.
    EXPECT_EQ(server->ask(base + "/Contacts/404404", "GET", "<JSON>True</JSON>"), 500);
    // The last text is 300 digits, so it is refused for its length and not for its characters.
    for (const std::string& bad : {std::string("a'b"), std::string("a\\b"), std::string(300, '1')})
        EXPECT_EQ(server->ask(base + "/Contacts/" + bad, "GET"), 400) << bad;
    // The list of all contacts is the generic XML read.
    addContact("Bob");
    ASSERT_EQ(server->ask(base + "/Contacts", "GET"), 200);
    // Ann from the start of the test and Bob make two; the failed reads in between added nothing.
    EXPECT_EQ(server->last().count("/TMsg/TRes/Contacts/Contact"), 2);
}

TEST_F(JsonReads, AccessRequestsOfEachKindAndTheirLists)
{
    open("User0202");
    addRequest(TAccessRequest::OUTGOING, "11");
    addRequest(TAccessRequest::OUTGOING, "12");
    addRequest(TAccessRequest::INCOMING, "21");

    ASSERT_EQ(server->ask(base + "/OutgoingRequests", "GET", "<JSON>True</JSON>"), 200);
    Json sent = json();
    ASSERT_TRUE(sent["OutgoingRequests"].is_array()) << sent.dump();
    EXPECT_EQ(sent["OutgoingRequests"].size(), 2u);
    // Also fixes the order of the list: 11 was saved before 12.
    EXPECT_EQ(sent["OutgoingRequests"][0]["Request"]["ContactID"], "11");

    ASSERT_EQ(server->ask(base + "/IncomingRequests", "GET"), 200);
    EXPECT_EQ(server->last().count("/TMsg/TRes/IncomingRequests/Request"), 1);

    ASSERT_EQ(server->ask(base + "/OutgoingRequests/12/Request", "GET", "<JSON>True</JSON>"), 200);
    Json one = json();
    EXPECT_EQ(one["Request"]["ContactID"], "12");
    EXPECT_EQ(one["Request"]["ZorbelID"], "z12");
    // Each kind reads its own table.
    EXPECT_EQ(server->ask(base + "/OutgoingRequests/21/Request", "GET"), 500);
    EXPECT_EQ(server->ask(base + "/IncomingRequests/12/Request", "GET"), 500);
    // A malformed id gets 400, which tells it apart from a missing row.
    EXPECT_EQ(server->ask(base + "/OutgoingRequests/1'2/Request", "GET"), 400);
}

TEST_F(JsonReads, RuntimeStateAndValidationReachTheUsersMachine)
{
    open("User0204");
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId);
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(server->ask(base + "/RuntimeState/Ping", "GET"), 200);
    // The machine is asked for its state after the reply was made, so the two agree only if it has
    // not moved in between.
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/State"), TTaskFsm::stateName(machine->getStateType()));
    // Needed beside the comparison above, which two empty names would also pass.
    EXPECT_FALSE(server->last().getValue("/TMsg/TRes/State").empty());

    // The capture must exist before the request, since the event may be handled as soon as it is
    // posted.
    TLogCapture log("Zorbel.RT.TSKFSM");
    ASSERT_EQ(server->ask(base + "/CheckValidation", "POST"), 200);
    bool handled = false;
    // Polls up to 500 times with 10 ms pauses, about five seconds in all, and stops as soon as the
    // line is seen.
    for (int i = 0; i < 500 && !handled; ++i) {
        handled = log.contains("handling EVENT_TIMEOUT");
        if (!handled)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(handled) << log.all();
}

TEST_F(JsonReads, MissingSettingsNameTheSettingsNotSet)
{
    open("User0205");
    // Whether a variable was set is kept apart from its value, because a variable set to empty
    // text must not be restored as unset.
    struct Saved
    {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"ZORBEL_SERVICE_URL", "", false}, {"ZORBEL_SERVICE_SECURE_URL", "", false},
                 {"ZORBEL_MAIL_CLIENT", "", false}};
    for (Saved& s : saved)
        if (const char* v = std::getenv(s.name)) {
            // The text is copied because a later setenv or unsetenv may invalidate the pointer
            // from getenv.
            s.value = v;
            s.set = true;
        }
    const int mode = TRuntimeSettings::runtimeMode();
    const TLogger::Settings upload = TLogger::instance().getSettings();
    // Fetches the reply and joins its settings as "Name=Variable " in reply order, with a blank
    // after each, so one string comparison covers the names, their number and their order.
    auto names = [&] {
        EXPECT_EQ(server->ask(base + "/MissingSettings", "GET"), 200);
        EXPECT_EQ(server->last().getValue("/TMsg/TRes/MissingSettings/File"), TRuntimeSettings::fileName());
        std::string all;
        const int n = server->last().count("/TMsg/TRes/MissingSettings/Settings/Setting");
        // Path positions count from 1, so the loop runs from 1 up to and including n.
        for (int i = 1; i <= n; ++i) {
            const std::string item = "/TMsg/TRes/MissingSettings/Settings/Setting[" + std::to_string(i) + "]";
            all += server->last().getValue(item + "/Name") + "=" + server->last().getValue(item + "/Variable") + " ";
        }
        return all;
    };
    struct Case
    {
        // Null stands for an unset variable, here and in the two other pointers that end up in the
        // environment.
        const char* plain;
        const char* secure;
        // With both addresses unset, mode 0 reports two missing settings and mode 1 only the plain
        // one.
        int mode;
        const char* mailClient;
        // Goes into the logger's settings and not into the environment, although the reply names a
        // variable for it.
        const char* logServer;
        const char* missing;
    } cases[] = {
        {nullptr, nullptr, 0, "/bin/mc", "ftp.example", "serviceUrl=ZORBEL_SERVICE_URL serviceSecureUrl=ZORBEL_SERVICE_SECURE_URL "},
        {"https://s.example/service", nullptr, 0, "/bin/mc", "ftp.example", "serviceSecureUrl=ZORBEL_SERVICE_SECURE_URL "},
        {"https://s.example/service", "https://s.example/service", 0, "/bin/mc", "ftp.example", ""},
        // The simulation needs only the one plain address.
        {nullptr, nullptr, 1, "/bin/mc", "ftp.example", "serviceUrl=ZORBEL_SERVICE_URL "},
        {"http://127.0.0.1:1/service", nullptr, 1, "/bin/mc", "ftp.example", ""},
        // No mail client to start, no server for the logs (which has no name in the file).
        {"https://s.example/service", "https://s.example/service", 0, nullptr, "ftp.example", "mailClient=ZORBEL_MAIL_CLIENT "},
        {"https://s.example/service", "https://s.example/service", 0, "/bin/mc", "", "=ZORBEL_LOG_FTP_SERVER "},
        {nullptr, "https://s.example/service", 0, nullptr, "",
         "serviceUrl=ZORBEL_SERVICE_URL mailClient=ZORBEL_MAIL_CLIENT =ZORBEL_LOG_FTP_SERVER "},
    };
    for (const Case& c : cases) {
        // The last argument makes setenv overwrite, so no value from the case before survives.
        c.plain ? setenv("ZORBEL_SERVICE_URL", c.plain, 1) : unsetenv("ZORBEL_SERVICE_URL");
        c.secure ? setenv("ZORBEL_SERVICE_SECURE_URL", c.secure, 1) : unsetenv("ZORBEL_SERVICE_SECURE_URL");
        c.mailClient ? setenv("ZORBEL_MAIL_CLIENT", c.mailClient, 1) : unsetenv("ZORBEL_MAIL_CLIENT");
        // Starts from the saved settings each time, so that only the server differs between cases.
        TLogger::Settings logs = upload;
        logs.server = c.logServer;
        TLogger::instance().setSettings(logs);
        TRuntimeSettings::setRuntimeMode(c.mode);
        EXPECT_EQ(names(), c.missing) << (c.plain ? c.plain : "-") << " mode " << c.mode;
    }
    // The cases above use only EXPECT, so a failed one still reaches this restoring code.
    TRuntimeSettings::setRuntimeMode(mode);
    TLogger::instance().setSettings(upload);
    for (const Saved& s : saved)
        s.set ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
}

// What a page is told of the way to the service: the network as the task
// state machines see it, and what the service's last request found.
TEST_F(JsonReads, ServiceStateTellsTheNetworkAndWhatTheLastRequestFound)
{
    open("User0206");
    // The failure expected below depends on nothing listening at this port.
    const std::string host = "127.0.0.1:" + std::to_string(TLoopbackTcpPort::freePort());
    TCliZorbelServer::Settings settings;
    settings.plainUrl = "http://" + host + "/service";
    // Carries a user and password so that the checks below can show that neither the page nor the
    // log is given them.
    settings.secureUrl = "https://user:pw@" + host + "/service";
    TCliZorbelServer client(settings);
    TLogCapture log("Zorbel.RT.TRN.HTTP.SVC");
    // Reads from the latest reply, so a new ServiceState request must come before each group of
    // checks.
    auto value = [this](const std::string& name) {
        return server->last().getValue("/TMsg/TRes/ServiceState/" + name);
    };
    ASSERT_EQ(server->ask(base + "/ServiceState", "GET"), 200);
    EXPECT_EQ(value("Reached"), "Unknown");
    // Where requests go before the first: the secure address, without
    // what it names of a user.
    EXPECT_EQ(value("Address"), host);
    EXPECT_EQ(value("Since"), "");

    auto* sender = dynamic_cast<TTransportHttpClientSideTx*>(client.getTransmitTransport());
    // The cast gives null for any other kind of transport, and the sender is used right after.
    ASSERT_NE(sender, nullptr);
    TTransportHttpClientSideRx rx(settings.plainUrl, "T", true);
    // No wait follows, so the failed attempt has to be recorded by the time sendRequest returns.
    sender->sendRequest(std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/General")),
                        &rx);
    ASSERT_EQ(server->ask(base + "/ServiceState", "GET"), 200);
    EXPECT_EQ(value("Reached"), "No");
    EXPECT_EQ(value("Failure"), "NoAnswer");
    EXPECT_EQ(value("Address"), host);
    EXPECT_FALSE(value("Reason").empty());
    EXPECT_FALSE(value("Since").empty());
    // The log names the service and where, but not the address' password.
    EXPECT_TRUE(log.contains("cannot reach the central service at https://" + host + "/service: ", "ERROR"))
        << log.all();
    EXPECT_FALSE(log.contains("pw@")) << log.all();

    // The flag is static and so shared by every machine in the process. Clearing it alone turns
    // Network to Down, without another request to the service.
    const bool allowed = TTaskFsm::isAllowedToConnect();
    TTaskFsm::setAllowedToConnect(false);
    ASSERT_EQ(server->ask(base + "/ServiceState", "GET"), 200);
    EXPECT_EQ(value("Network"), "Down");
    TTaskFsm::setAllowedToConnect(allowed);
}
