#pragma once
// The add-in object on a stand-in mailbox, in private folders, with a
// scripted runtime; the test's thread is the mail client's.
#include "addin/caddin.h"
#include "client/tests/scriptedclientruntime.h"
#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"
#include "platform/mailboxdriver.h"
#include "platform/tappdatafolder.h"
#include "link/command/trequest.h"
#include "link/transport/taddinchannels.h"
#include "link/xml/tserialxml_dateandtime.h"

#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>

namespace wexmar {
namespace test {

// The scripted runtime and its client, with the requests it heard by type.
struct RuntimeOfTest : ClientOfScriptedRuntime
{
    using ClientOfScriptedRuntime::ClientOfScriptedRuntime;
    size_t heard(const std::string& type)
    {
        size_t count = 0;
        for (const std::string& r : runtime.requests())
            count += r.find("Type=\"" + type + "\"") != std::string::npos ||
                     r.find("/" + type + "\"") != std::string::npos;
        return count;
    }
};

class AddinOnMailbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        ASSERT_TRUE(storeAccount(root));
        ::setenv(TAppDataFolder::kRootVariable, (root + "/data").c_str(), 1);
        mailbox = root + "/mailbox.xml";
        MailboxDriver(mailbox).setCurrentUser("user 11", "user 19");
        application = std::make_unique<FileApplication>(mailbox, loop);
    }
    void TearDown() override
    {
        if (addin) {
            addin->OnBeginShutdown();
            addin->OnDisconnection(Extensibility::HostShutdown);
            addin->Release();
        }
        application.reset();
        runtime.reset();
        ::unsetenv(TAppDataFolder::kRootVariable);
        ::unsetenv(TDataProtection::kRootVariable);
        removeFolder(root);
    }
    void makeAddin(bool runtimeUp)
    {
        runtime = std::make_unique<RuntimeOfTest>(runtimeUp);
        ASSERT_TRUE(runtime->ready());
        // The command server answers on a port of this test's own.
        ASSERT_TRUE(TRegistryStore::writeValue(TRegistryStore::CurrentUser, "Software\\Zorbel", "UserNo",
                                               TRegistryStore::dword(runtime->runtime.userNo())));
        addin = new CAddin(runtime->client.get());
    }
    // The runtime's Hello through the command pipe, this thread serving the
    // mail client's messages until the runtime heard SyncComplete.
    void hello(int32_t stamp)
    {
        const size_t before = runtime->heard("SyncComplete");
        TSerialXML::DateAndTime timestamp("Timestamp");
        timestamp.set(stamp);
        TRequest request("Hello", "POST", &timestamp);
        request.setClientInfo("TCliAddin#1");
        ASSERT_TRUE(pipeSend(channels::kCommandPipe, request.toString()));
        serveUntil([&] { return runtime->heard("SyncComplete") > before; });
        ASSERT_GT(runtime->heard("SyncComplete"), before);
    }
    // This thread serves the mail client's messages until the condition holds
    // or a minute has passed; the answer is the condition's.
    bool serveUntil(const std::function<bool()>& condition)
    {
        std::atomic<bool> done{false};
        // The loop looks at its condition after each message.
        std::thread nudge([&] {
            const int window = loop.createWindow();
            while (!done.load()) {
                loop.postMessage(window, [] {});
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            loop.destroyWindow(window);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        loop.runUntil([&] { return condition() || std::chrono::steady_clock::now() > deadline; });
        done = true;
        nudge.join();
        return condition();
    }
    std::string storedProfile()
    {
        TRegistryStore::Value value;
        return TRegistryStore::readValue(TRegistryStore::CurrentUser, "Software\\Zorbel", "ProfileEntryId", value)
                   ? std::string(value.data.c_str())
                   : std::string("absent");
    }

    std::string root;
    std::string mailbox;
    PrivateRuntimeDir dir;
    HostUiLoop loop;
    std::unique_ptr<FileApplication> application;
    std::unique_ptr<RuntimeOfTest> runtime;
    CAddin* addin = nullptr;
};

}
}
