/*
 * Tests the interface between the browser pages and the runtime from both ends. The request tests
 * build requests and read back path, method and body without a network. The factory tests look at
 * which transport classes and ports come out for a mode and side, and one of them runs a real
 * server and client over a loopback port. The remaining tests cover page addresses and which
 * source of settings wins. Mode and port offset are process-wide values, so each test that changes
 * them makes a SettingsGuard before it does so.
 */
#include "base/taprinit.h"
#include "tdatafolderenvironment.h"
#include "base/ttimings.h"
#include "common/truntimesettings.h"
#include "common/twebfolder.h"
#include "tlogcapture.h"
#include "transport/ttransporthttpclientsiderx.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "transport/ttransporthttpserversiderx.h"
#include "transport/ttransporthttpserversidetx.h"
#include "transport/ttransportsocketrx.h"
#include "transport/ttransportsockettx.h"
#include "uisvr/tcliruntimeui.h"
#include "xml/taccessrequest.h"
#include "xml/taccountxml.h"
#include "xml/tcontact.h"
#include "xml/tprofilexml.h"
#include "xml/tspacexml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// One expected request. The request is made by a function rather than stored, so the table can be
// written as plain data and each object lives only for its own turn of the loop.
struct Row
{
    std::function<TRequest*()> make;
    std::string type;
    std::string method;
    std::string body;  // a fragment the text must hold; "" for no body
};

// Gives the body of element 0 as text. A request without a body yields a null document, which
// becomes "" here so that callers can compare it like other text.
std::string bodyOf(TRequest& request)
{
    std::shared_ptr<TXMLDoc> body = request.getElementXML(0);
    return body ? body->toString() : std::string();
}

// A free loopback port.
uint16_t freePort()
{
    // The address is zero-initialised, so bind asks for port 0 and the system picks an unused one;
    // getsockname then reads back which it was. The socket is closed before returning so that the
    // server under test can bind that port itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Remembers port offset and runtime mode and puts them back at the end of the scope, also when a
// failed ASSERT leaves the test early. Other process state, such as environment variables, the
// settings file or the web folder, is not covered and has to be undone by the test.
class SettingsGuard
{
public:
    SettingsGuard() : _offset(TRuntimeSettings::portOffset()), _mode(TRuntimeSettings::runtimeMode()) {}
    ~SettingsGuard()
    {
        TRuntimeSettings::setPortOffset(_offset);
        TRuntimeSettings::setRuntimeMode(_mode);
    }

private:
    int _offset;
    int _mode;
};
}

// Builds every row's request and compares path and method exactly, but the body only by a
// fragment. The records above the table are captured by reference, so they must stay alive until
// the loop has called the functions.
TEST(UiRequests, EachRequestCarriesItsPathMethodAndBody)
{
    TAccountXML account;
    TProfileXML profile;
    TAccessRequest access;
    // The id shows up twice in the table: inside the body of both access requests, and in the path
    // of UpdateAccessRequest, which takes it from the record.
    access.contactID = "c9";
    TContact contact;
    TSpaceXML space("Space", nullptr);
    TSerialXML::String query("Query");
    query = "q";
    // Some fragments check more than that a field is there. The keys "b", "a" must come out side
    // by side in the given order, not sorted, and the mixed-case email must come out in lower
    // case. The log row looks at the level only, because the entry also holds the current time.
    // The last row has an empty session id and expects the path pieces to be joined as they are,
    // with two slashes in a row.
    const std::vector<Row> rows = {
        {[&] { return new TIfRuntimeUI::Register(account, profile); }, "/Register", "POST", "<Registration>"},
        {[&] { return new TIfRuntimeUI::SignIn(query); }, "/Signon", "POST", "<Query>q</Query>"},
        {[&] { return new TIfRuntimeUI::Login(query); }, "/Login", "POST", "<Query>q</Query>"},
        {[] { return new TIfRuntimeUI::UploadLogs(); }, "/UploadLogs", "POST", ""},
        {[] { return new TIfRuntimeUI::ExitRequest(); }, "/Exit", "POST", ""},
        {[] { return new TIfRuntimeUI::GetProgress("S1"); }, "/Session/S1/Progress", "GET", ""},
        {[] { return new TIfRuntimeUI::GetProfile("S1"); }, "/Session/S1/Profile", "GET", ""},
        {[&] { return new TIfRuntimeUI::SetProfile("S1", profile); }, "/Session/S1/Profile", "POST", "<Profile"},
        {[] { return new TIfRuntimeUI::GetGroups("S1"); }, "/Session/S1/GetGroups", "POST", "<JSON>"},
        {[] { return new TIfRuntimeUI::SearchContacts("S1", "ann"); }, "/Session/S1/SearchContacts", "POST",
         "<NameFilter>ann</NameFilter>"},
        {[] { return new TIfRuntimeUI::GetHistory("S1"); }, "/Session/S1/History", "POST", ""},
        {[] { return new TIfRuntimeUI::GetContact("S1", "c7"); }, "/Session/S1/Contacts/c7", "GET", ""},
        {[] { return new TIfRuntimeUI::GetSecureUrlReq("S1"); }, "/Session/S1/SecuredPageUrl", "GET", ""},
        {[] { return new TIfRuntimeUI::HTTPPassThrough("S1", "GET", "http://x/", 30); }, "/Session/S1/HttpPassThrough",
         "POST", "<Timeout>30</Timeout>"},
        {[] { return new TIfRuntimeUI::AddToLog("S1", "INFO", "page", "hello"); }, "/Session/S1/AddToLog", "POST",
         "<LogLevel>INFO</LogLevel>"},
        {[] { return new TIfRuntimeUI::GetMappedValues("S1", {"b", "a"}); }, "/Session/S1/GetMappedValues", "POST",
         "<Key>b</Key><Key>a</Key>"},
        {[] { return new TIfRuntimeUI::CalendarAppCommand("S1", "open"); }, "/Session/S1/CalendarAppCommand", "POST",
         "<Command>open</Command>"},
        {[] { return new TIfRuntimeUI::GetBuddyStatus("S1", "c1"); }, "/Session/S1/BuddyStatus", "POST",
         "<ContactID>c1</ContactID>"},
        {[] { return new TIfRuntimeUI::AckHistoryReq("S1", "e5"); }, "/Session/S1/History/AckEntry", "POST",
         "<EntryID>e5</EntryID>"},
        {[] { return new TIfRuntimeUI::GetUpgradeInfo("S1"); }, "/Session/S1/UpgradeInfo", "GET", ""},
        {[] { return new TIfRuntimeUI::UpgradeUserChoice("S1", true); }, "/Session/S1/UpgradeChoice", "POST",
         "<UserUpgradeResposne>"},
        {[] { return new TIfRuntimeUI::SetLocalAccess("S1", "c2", ACCESS_FREEBUSY); },
         "/Session/S1/ZorbelStatus/c2/StatusEntry/LocalAccess", "POST", "<LocalAccess>FreeBusy</LocalAccess>"},
        {[&] { return new TIfRuntimeUI::AddAccessRequest("S1", access); }, "/Session/S1/OutgoingRequests", "POST",
         "c9"},
        {[&] { return new TIfRuntimeUI::UpdateAccessRequest("S1", access); }, "/Session/S1/OutgoingRequests/c9/Request",
         "POST", "c9"},
        {[] { return new TIfRuntimeUI::DelAccessRequest("S1", "c3"); }, "/Session/S1/OutgoingRequests/c3/Request",
         "DELETE", ""},
        {[&] { return new TIfRuntimeUI::AddContact("S1", contact); }, "/Session/S1/Contacts", "POST", "<Contacts>"},
        {[] { return new TIfRuntimeUI::SetContactPrimaryEmail("S1", "c4", "Ann@Example.COM"); },
         "/Session/S1/SetPrimaryEmail", "POST", "<Email>ann@example.com</Email>"},
        {[&] { return new TIfRuntimeUI::SetAccessResponse("S1", "c5", query); },
         "/Session/S1/IncomingRequests/c5/Request/AccessResponse", "POST", "<Query>"},
        {[] { return new TIfRuntimeUI::GetSentRequests("S1"); }, "/Session/S1/OutgoingRequests", "GET", ""},
        {[] { return new TIfRuntimeUI::GetReceivedRequests("S1"); }, "/Session/S1/IncomingRequests", "GET", ""},
        {[] { return new TIfRuntimeUI::GetReceivedRequest("S1", "c6"); }, "/Session/S1/IncomingRequests/c6/Request",
         "GET", ""},
        {[] { return new TIfRuntimeUI::GetAccount("S1"); }, "/Session/S1/Account", "GET", ""},
        {[] { return new TIfRuntimeUI::GetEvents("S1"); }, "/Session/S1/Events", "GET", ""},
        {[&] { return new TIfRuntimeUI::GetCalendarEvents("S1", query); }, "/Session/S1/CalendarEvents", "POST",
         "<Query>"},
        {[] { return new TIfRuntimeUI::RuntimeStatePing("S1"); }, "/Session/S1/RuntimeState/Ping", "GET", ""},
        {[] { return new TIfRuntimeUI::CheckValidation("S1"); }, "/Session/S1/CheckValidation", "POST", ""},
        {[&] { return new TIfRuntimeUI::SearchSpaces("S1", query); }, "/Session/S1/GetSpaces", "POST", "<Query>"},
        {[] { return new TIfRuntimeUI::GetSpaces("S1"); }, "/Session/S1/Spaces", "GET", ""},
        {[] { return new TIfRuntimeUI::GetSpace("S1", "p1"); }, "/Session/S1/Spaces/p1", "GET", ""},
        {[] { return new TIfRuntimeUI::DelSpace("S1", "p1"); }, "/Session/S1/Spaces/p1", "DELETE", ""},
        {[&] { return new TIfRuntimeUI::AddSpace("S1", space); }, "/Session/S1/Spaces", "POST", "<Space"},
        {[] { return new TIfRuntimeUI::GetContact("", "c7"); }, "/Session//Contacts/c7", "GET", ""},
    };
    for (const Row& row : rows) {
        std::unique_ptr<TRequest> request(row.make());
        EXPECT_EQ(row.type, request->getElementType(0));
        EXPECT_EQ(row.method, request->getElementMethod(0)) << row.type;
        const std::string body = bodyOf(*request);
        // An empty fragment is found in any text, so a search would pass whatever the body held.
        // Rows without a body are therefore compared for equality.
        if (row.body.empty()) {
            EXPECT_EQ("", body) << row.type;
        } else {
            EXPECT_NE(std::string::npos, body.find(row.body)) << row.type << ": " << body;
        }
    }
}

// The key "k" is given twice on purpose: the pairs must go out as a list, with neither sorting nor
// merging of equal keys.
TEST(UiRequests, GroupsAreAskedInXmlAndPairsKeepTheirOrder)
{
    TIfRuntimeUI::GetGroups groups("S");
    EXPECT_NE(std::string::npos, bodyOf(groups).find("<JSON>False</JSON>")) << bodyOf(groups);
    TIfRuntimeUI::SetMappedValues values("S", {{"k", "1"}, {"a", "2"}, {"k", "3"}});
    const std::string body = bodyOf(values);
    const std::string::size_type first = body.find("<Key>k</Key>");
    const std::string::size_type second = body.find("<Key>a</Key>");
    // The search starts one past the first "k" so that it finds the second one. If there were no
    // "k" at all, npos + 1 wraps to 0 and the search fails again, so the single ASSERT below
    // covers both positions. A missing "a" leaves second at npos, which fails the comparison with
    // third.
    const std::string::size_type third = body.find("<Key>k</Key>", first + 1);
    ASSERT_NE(std::string::npos, third) << body;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

// Checks the concrete classes by dynamic_cast, since the factories return base pointers that the
// caller owns. Modes 0 and 1 must behave alike, mode 2 must give sockets for the server side only,
// and mode 5 stands for an unknown one.
TEST(UiTransportFactory, TheModeAndSideChooseTheTransports)
{
    SettingsGuard guard;
    TRuntimeSettings::setPortOffset(0);
    for (int mode : {0, 1}) {
        // The factories read the mode at each call, so it has to be set before the transports are
        // made.
        TRuntimeSettings::setRuntimeMode(mode);
        std::unique_ptr<TTransportRx> clientRx(TIfRuntimeUI::createRxTransport(TIfRuntimeUI::IF_CLIENT));
        std::unique_ptr<TTransportTx> clientTx(TIfRuntimeUI::createTxTransport(TIfRuntimeUI::IF_CLIENT));
        EXPECT_NE(nullptr, dynamic_cast<TTransportHttpClientSideRx*>(clientRx.get()));
        EXPECT_NE(nullptr, dynamic_cast<TTransportHttpClientSideTx*>(clientTx.get()));
        EXPECT_EQ("http://127.0.0.1:9050", clientRx->getAddress());
        EXPECT_EQ("http://127.0.0.1:9050", clientTx->getAddress());
        std::unique_ptr<TTransportRx> serverRx(TIfRuntimeUI::createRxTransport(TIfRuntimeUI::IF_SERVER));
        std::unique_ptr<TTransportTx> serverTx(TIfRuntimeUI::createTxTransport(TIfRuntimeUI::IF_SERVER));
        auto* http = dynamic_cast<TTransportHttpServerSideRx*>(serverRx.get());
        // ASSERT rather than EXPECT, because the next line uses the pointer.
        ASSERT_NE(nullptr, http);
        EXPECT_EQ(9050, http->getPort());
        EXPECT_EQ("HTTP.UISVR", serverRx->getId());
        EXPECT_NE(nullptr, dynamic_cast<TTransportHttpServerSideTx*>(serverTx.get()));
    }
    TRuntimeSettings::setRuntimeMode(2);
    TRuntimeSettings::setPortOffset(7);
    std::unique_ptr<TTransportRx> addinRx(TIfRuntimeUI::createRxTransport(TIfRuntimeUI::IF_SERVER));
    auto* socket = dynamic_cast<TTransportSocketRx*>(addinRx.get());
    ASSERT_NE(nullptr, socket);
    // The add-in receive port 9350 plus the offset 7 set above.
    EXPECT_EQ(9357, socket->getPort());
    std::unique_ptr<TTransportTx> addinTx(TIfRuntimeUI::createTxTransport(TIfRuntimeUI::IF_SERVER));
    EXPECT_NE(nullptr, dynamic_cast<TTransportSocketTx*>(addinTx.get()));
    // Listens to the logger name the factories use, and must exist before the calls that are
    // expected to assert.
    TLogCapture asserts("Zorbel.RT.IF.UI");
    EXPECT_THROW(TIfRuntimeUI::createRxTransport(TIfRuntimeUI::IF_CLIENT), std::runtime_error);
    EXPECT_THROW(TIfRuntimeUI::createTxTransport(TIfRuntimeUI::IF_CLIENT), std::runtime_error);
    const std::vector<std::string> texts = asserts.texts();
    // One message is expected from each of the two factories. Calling rfind with position 0 can
    // match only at the start of the text, so whatever follows the condition in the message does
    // not matter.
    EXPECT_EQ(2, std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
                  return text.rfind("Assertion failed: type == IF_SERVER ", 0) == 0;
              })) << asserts.all();
    // A mode that neither branch of the factory handles, so the call runs into the assertion at
    // its end. The captured texts were read before this, so it does not change the count.
    TRuntimeSettings::setRuntimeMode(5);
    EXPECT_THROW(TIfRuntimeUI::createRxTransport(TIfRuntimeUI::IF_SERVER), std::runtime_error);
}

// Sends a real request through the client transports to a server made from the server transports.
// The order of the locals matters: they are destroyed in reverse, so the client transports go
// before the listener they point to, then the server stops, and the guard restores the settings
// last.
TEST(UiTransportFactory, BothEndsOfTheInterfaceTalkOverTheOffsetPort)
{
    SettingsGuard guard;
    TAprInit::ensure();
    TRuntimeSettings::setRuntimeMode(0);
    // The factories add the offset to 9050, so the difference brings them to the free port: port
    // 40000 gives the offset 30950, and 9050 + 30950 is 40000 again. A free port below 9050 gives
    // a negative offset.
    TRuntimeSettings::setPortOffset(static_cast<int>(freePort()) - TIfRuntimeUI::UIPort);

    // The transports outlive the interface, which lets go of them as it ends.
    struct Transports
    {
        std::unique_ptr<TTransportRx> rx{TIfRuntimeUI::createRxTransport(TIfRuntimeUI::IF_SERVER)};
        std::unique_ptr<TTransportTx> tx{TIfRuntimeUI::createTxTransport(TIfRuntimeUI::IF_SERVER)};
    };
    // Transports is the first base, so rx and tx exist before the interface receives their
    // pointers and are destroyed after it.
    class Server : private Transports, public TIfRuntimeUI
    {
    public:
        Server() : TIfRuntimeUI("UiServer", rx.get(), tx.get()) { createServer(); }
        // Stops in the derived destructor, while the verbs' owner and the transports are still
        // whole.
        ~Server() override { Stop(); }

    protected:
        void registerCommands() override
        {
            class Ok : public Verb
            {
            public:
                Ok() : Verb("GET", false) {}
                int execute(Noun*, TRequest&, TResponse&) override { return 200; }
            };
            // The star takes the place of the session id, so the path "/Session/S9/Events" of the
            // request below reaches this verb.
            addVerb("/Session/*/Events", new Ok());
        }
    } server;
    server.Initialize();
    server.Start();

    class Keep : public TTransportRx::Listener
    {
    public:
        Keep() : Listener("Zorbel.Test.UI") {}
        bool accept(TCommandMsgBase&) override { return true; }
        void onMessage(TCommandMsgBase& message) override { status = message.getStatus(0); }
        // Starts at 0 so that the 200 checked at the end can only come from a received answer.
        int status = 0;
    } listener;
    std::unique_ptr<TTransportRx> rx(TIfRuntimeUI::createRxTransport(TIfRuntimeUI::IF_CLIENT));
    std::unique_ptr<TTransportTx> tx(TIfRuntimeUI::createTxTransport(TIfRuntimeUI::IF_CLIENT));
    rx->addListener(&listener);
    // Start gives no sign here that the server is already listening, so the request is repeated
    // until an answer is pending. With 200 attempts and 10 ms between them the sleeps add up to
    // about two seconds at most. Each attempt needs a new request, because send takes ownership.
    for (int attempt = 0; attempt < 200 && !rx->hasPending(); ++attempt) {
        tx->send(std::unique_ptr<TCommandMsgBase>(new TIfRuntimeUI::GetEvents("S9")));
        if (!rx->hasPending())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without this check a missing answer would lead into receive with nothing to deliver.
    ASSERT_TRUE(rx->hasPending());
    rx->receive();
    EXPECT_EQ(200, listener.status);
}

// The folder name in each address is "TFile" followed by the ClientUI version from version.xml, so
// 1.0 gives "TFile1.0". The offset changes only the port.
TEST(UiPageAddresses, PagesAreUnderTheVersionedFileFolderOfTheOwnPort)
{
    SettingsGuard guard;
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a string constant.
    char pattern[] = "/tmp/zorbel-uisvr-XXXXXX";
    const std::string web = ::mkdtemp(pattern);
    // The stream is a temporary: it is closed, and the text written out, at the end of this
    // statement, before the addresses are asked for.
    std::ofstream(web + "/version.xml") << "<Version><ClientUI>1.0</ClientUI></Version>";
    TWebFolder::setPath(web);
    TRuntimeSettings::setPortOffset(0);
    EXPECT_EQ("http://127.0.0.1:9050/TFile1.0/", TCliRuntimeUI::getBaseUrl());
    EXPECT_EQ("http://127.0.0.1:9050/TFile1.0/index.htm", TCliRuntimeUI::getIndexPage());
    EXPECT_EQ("http://127.0.0.1:9050/TFile1.0/signin.htm", TCliRuntimeUI::getSigninPage());
    EXPECT_EQ("http://127.0.0.1:9050/TFile1.0/splash.htm", TCliRuntimeUI::getSplashPage());
    TRuntimeSettings::setPortOffset(100);
    // The address is worked out anew with the current offset: 9050 + 100 is 9150.
    EXPECT_EQ("http://127.0.0.1:9150/TFile1.0/index.htm", TCliRuntimeUI::getIndexPage());
    TWebFolder::setPath(std::string());
    std::filesystem::remove_all(web);
}

// Walks through the sources in turn: the file alone gives 40, the variable then wins with 3, and
// with both gone the offset is 0. Each change takes effect through reload.
TEST(RuntimeSettings, TheEnvironmentWinsOverTheSettingsFile)
{
    // Ends the test before it writes or removes a settings file when there is no test data root.
    ASSERT_FALSE(testDataRoot().empty());
    SettingsGuard guard;
    // An ofstream does not create folders, so the parent must be there first.
    std::filesystem::create_directories(std::filesystem::path(TRuntimeSettings::fileName()).parent_path());
    std::ofstream(TRuntimeSettings::fileName()) << "portOffset=40\nruntimeMode=1\n";
    ::unsetenv("ZORBEL_PORT_OFFSET");
    ::unsetenv("ZORBEL_RUNTIME_MODE");
    TRuntimeSettings::reload();
    EXPECT_EQ(40, TRuntimeSettings::portOffset());
    EXPECT_EQ(1, TRuntimeSettings::runtimeMode());
    // The offset from the file reaches the UI port: 9050 + 40.
    EXPECT_EQ(9090, TIfRuntimeUI::uiPort());
    ::setenv("ZORBEL_PORT_OFFSET", "3", 1);
    TRuntimeSettings::reload();
    EXPECT_EQ(3, TRuntimeSettings::portOffset());
    ::unsetenv("ZORBEL_PORT_OFFSET");
    // The variable is already unset, so removing the file leaves the reload neither source for an
    // offset.
    std::filesystem::remove(TRuntimeSettings::fileName());
    TRuntimeSettings::reload();
    EXPECT_EQ(0, TRuntimeSettings::portOffset());
}
