#include "core/ttaskbarclient.h"
#include "mainframe.h"
#include "platform/tdataprotection.h"
#include "platform/tregistrystore.h"
#include "recordingport.h"
#include "shellregistry.h"
#include "taskbarsvr.h"
#include "ttempfolder.h"
#include "twaituntil.h"
#include "xml/tuiupdatecmdxml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {
// Keeps the answer's status of each request it carries.
class StatusTransaction : public TTaskbarClient::Transaction
{
public:
    StatusTransaction(std::unique_ptr<TRequest> request, std::shared_ptr<std::atomic<int>> status)
        : Transaction(std::move(request)), _status(std::move(status)) {}
    void onResponse(TCommandMsgBase& response) override { *_status = response.getStatus(0); }

private:
    std::shared_ptr<std::atomic<int>> _status;
};

// The main loop of the test: what the interface posts waits here until the
// test's thread runs it.
class PostQueue
{
public:
    void post(std::function<void()> call)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.push_back(std::move(call));
    }
    std::size_t runAll()
    {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> guard(_mutex);
            calls.swap(_calls);
        }
        for (auto& call : calls)
            call();
        return calls.size();
    }

private:
    std::mutex _mutex;
    std::deque<std::function<void()>> _calls;
};

class TaskbarSvrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempFolder();
        ::setenv(TDataProtection::kRootVariable, (folder + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder + "/xdg").c_str(), 1);
        svr.reset(new TaskbarSvr(frame, registry, [this](std::function<void()> call) { queue.post(std::move(call)); },
                                 "/opt/Zorbel App/zorbel"));
        ASSERT_TRUE(svr->Initialize());
        svr->Start();
        ASSERT_TRUE(client.Initialize());
        client.Start();
    }
    void TearDown() override
    {
        client.Stop();
        svr.reset();
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv(TDataProtection::kRootVariable);
        removeFolder(folder);
    }
    int send(TRequest* request)
    {
        auto status = std::make_shared<std::atomic<int>>(0);
        client.send(std::unique_ptr<StatusTransaction>(new StatusTransaction(std::unique_ptr<TRequest>(request), status)));
        EXPECT_TRUE(waitUntil([&] { return *status != 0; }));
        return *status;
    }
    std::string entry()
    {
        std::ifstream in(folder + "/xdg/autostart/zorbel.desktop");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string folder;
    RecordingPort port;
    RecordingTray tray;
    RecordingSplash splash;
    FakeRuntime runtime;
    ShellRegistry registry;
    RecordingPopups popups;
    MainFrame frame{port, tray, splash, registry, runtime, popups.factory};
    PostQueue queue;
    std::unique_ptr<TaskbarSvr> svr;
    TTaskbarClient client{"User0001"};
};

TZorbelOption startOption(bool run)
{
    TZorbelOption options;
    options.general.runAtStartup.set(run);
    return options;
}
}

TEST_F(TaskbarSvrTest, EachRequestAnswersAndReachesTheFrameOrTheRegistry)
{
    TUICommandXML command;
    TMeeting meeting;
    TContact invitee;
    const std::string exec = "Exec=\"/opt/Zorbel App/zorbel\"\n";
    struct Row
    {
        const char* what;
        std::function<TRequest*()> request;
        int status;
        std::size_t posted;  // calls handed to the main thread
        std::function<void()> effect;
    };
    const Row rows[] = {
        {"state", [] { return new TTaskbarClient::StateChangeRequest(18); }, 200, 1,
         [&] { EXPECT_EQ(frame.lastState(), 18); }},
        {"UI update", [&] { return new TTaskbarClient::UIUpdateRequest(9, command); }, 200, 1,
         [&] {
             ASSERT_NE(frame.lastUiUpdate(), nullptr);
             EXPECT_EQ(frame.lastUiUpdate()->updateType.get(), 9);
         }},
        {"show", [] { return new TTaskbarClient::ShowUIRequest(); }, 200, 1,
         [&] { EXPECT_TRUE(port.called("browser")); }},
        // No options key and no autostart folder yet: both are made.
        {"start with the desktop", [] { return new TTaskbarClient::ZorbelSetOptionsRequest(startOption(true)); }, 200, 0,
         [&] {
             EXPECT_NE(entry().find(exec), std::string::npos) << entry();
             EXPECT_TRUE(registry.readOptions().general.runAtStartup.get());
         }},
        {"not with the desktop", [] { return new TTaskbarClient::ZorbelSetOptionsRequest(startOption(false)); }, 200, 0,
         [&] {
             EXPECT_FALSE(std::filesystem::exists(folder + "/xdg/autostart/zorbel.desktop"));
             EXPECT_FALSE(registry.readOptions().general.runAtStartup.get());
         }},
        {"no entry to delete", [] { return new TTaskbarClient::ZorbelSetOptionsRequest(startOption(false)); }, 200, 0,
         [&] { EXPECT_FALSE(registry.readOptions().general.runAtStartup.get()); }},
        {"space", [&] { return new TTaskbarClient::ZorbelSpaceRequest(meeting); }, 404, 0, [] {}},
        {"no tokens", [&] { return new TTaskbarClient::RunOutOfTokens(invitee); }, 404, 0, [] {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(send(row.request()), row.status);
        EXPECT_EQ(queue.runAll(), row.posted);
        row.effect();
    }
}

TEST_F(TaskbarSvrTest, AFailedEntryWriteAnswers500)
{
    // The autostart folder's place is taken by a file.
    std::filesystem::create_directories(folder + "/xdg");
    std::ofstream(folder + "/xdg/autostart") << "x";
    EXPECT_EQ(send(new TTaskbarClient::ZorbelSetOptionsRequest(startOption(true))), 500);
    EXPECT_EQ(send(new TTaskbarClient::ZorbelSetOptionsRequest(startOption(false))), 500);
}
