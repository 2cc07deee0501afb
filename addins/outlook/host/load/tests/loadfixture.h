#pragma once
// A private mailbox of the stand-in, a scripted runtime with a started
// client of it, and an add-in object as the initial load sees it.
#include "host/load/initialload.h"
#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"
#include "platform/tests/mailboxfixture.h"

#include "../../../client/tests/scriptedclientruntime.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace wexmar {
namespace test {

// The add-in object's part in the load: what it was asked and told.
class RecordingOwner : public InitialLoadOwner
{
public:
    Session* NameSpace() override
    {
        flagAtStart = initialLoadRunning.load();
        return session;
    }
    HostClock& Clock() override { return *clock; }
    TCliRuntimeAddin* RuntimeClient() override { return client; }
    TLock& Lock() override { return lock; }
    TLoggerPtr Logger() override { return getLogger("addin"); }
    void SetupFolderEventHandlers() override { ++sinkSetups; }
    void SetLastAuditTime(double localDate) override { audits.push_back(localDate); }

    Session* session = nullptr;
    HostClock* clock = nullptr;
    TCliRuntimeAddin* client = nullptr;
    TLock lock{"Addin"};
    bool flagAtStart = false;
    int sinkSetups = 0;
    std::vector<double> audits;
};

class LoadFixture : public MailboxFixture
{
protected:
    void SetUp() override
    {
        MailboxFixture::SetUp();
        ASSERT_TRUE(storeAccount(folder));
        link = std::make_unique<ClientOfScriptedRuntime>();
        ASSERT_TRUE(link->ready());
        client = link->client.get();
        // Wednesday 16 December 2026, 10:00 in Central Europe.
        driver->setZone(centralEurope());
        driver->setClock(at(2026, 12, 16, 9, 0));
    }
    void TearDown() override
    {
        link.reset();
        ::unsetenv(TDataProtection::kRootVariable);
        MailboxFixture::TearDown();
    }

    // The runtime's answer word for each request but the log-in.
    void answer(ClientOfScriptedRuntime::Script script) { link->answer(std::move(script)); }
    std::vector<std::string> sent() { return link->sent(); }
    static int occurrences(const std::string& text, const std::string& what)
    {
        return ClientOfScriptedRuntime::occurrences(text, what);
    }

    // The owner over the mailbox as it is now.
    RecordingOwner& owner()
    {
        if (!_application) {
            mailClient = std::make_unique<FileMailClient>(path);
            _application = std::make_unique<FileApplication>(path, loop);
            _owner.session = &_application->GetSession();
            _owner.clock = &mailClient->clock();
            _owner.client = client;
        }
        return _owner;
    }

    // Each upload as "<kind> <cur>/<tot> <records>".
    std::vector<std::string> uploads()
    {
        std::vector<std::string> out;
        for (const auto& request : sent()) {
            std::smatch match;
            if (!std::regex_search(request, match, std::regex("<Progress><cur>(\\d+)</cur><tot>(\\d+)</tot>")))
                continue;
            const int records = occurrences(request, "<Event>") + occurrences(request, "<Contact>");
            out.push_back(std::string(request.find("/CalendarEvents\"") != std::string::npos ? "events " : "contacts ") +
                          match[1].str() + "/" + match[2].str() + " " + std::to_string(records));
        }
        return out;
    }

    // A single appointment of local (UTC+1) times, its global id given so
    // that reading it writes nothing back.
    static MailboxDriver::Appointment single(const std::string& subject, int64_t localStart, int64_t localEnd)
    {
        MailboxDriver::Appointment a;
        a.subject = subject;
        a.startUtc = localStart - 3600;
        a.endUtc = localEnd - 3600;
        a.globalObjectId.assign(40, 0x11);
        a.globalObjectId.push_back(static_cast<uint8_t>(subject.size()));
        return a;
    }
    static MailboxDriver::Contact contact(const std::string& last, const std::string& address)
    {
        MailboxDriver::Contact c;
        c.firstName = "F";
        c.lastName = last;
        c.emails[0].address = address;
        return c;
    }

    PrivateRuntimeDir dir;
    std::unique_ptr<ClientOfScriptedRuntime> link;
    TCliRuntimeAddin* client = nullptr;
    std::unique_ptr<FileMailClient> mailClient;
    HostUiLoop loop;

private:
    std::unique_ptr<FileApplication> _application;
    RecordingOwner _owner;
};

}
}
