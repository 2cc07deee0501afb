#include "app/truntimestart.h"

#include "command/tifcommand.h"
#include "core/mailclientwatcher.h"
#include "core/truntimeroot.h"
#include "core/truntimeseams.h"
#include "tdatafolderenvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// The steps of the start, as the runtime and the shell see them; all are
// taken on the starting thread.
using StepLog = std::vector<std::string>;

// The root's initialisation makes the peer binding first; its start asks
// for the local peer id once the modules have started.
class RecordingSeams : public TRuntimeSeams
{
public:
    explicit RecordingSeams(StepLog& log) : _log(log) {}
    void setMailClientWatcher(const std::shared_ptr<MailClientWatcher>& watcher) override
    {
        _log.push_back(watcher ? "watcher" : "no watcher");
    }
    std::shared_ptr<TModule> makePeerBinding() override
    {
        _log.push_back("init");
        return TRuntimeSeams::makePeerBinding();
    }
    std::string getLocalPeerIdText() override
    {
        _log.push_back("start");
        return std::string();
    }

private:
    StepLog& _log;
};

class QuietWatcher : public MailClientWatcher
{
public:
    bool isAddinRunning() override { return false; }
    void requestMailClient() override {}
    void releaseMailClient() override {}
};

// The desktop command interface without transports; tells what the root's
// "/init" flag is when it is initialised.
class RecordingShell : public TIfCommand
{
public:
    explicit RecordingShell(StepLog& log) : TIfCommand("TaskbarSvr", nullptr, nullptr, 1), _log(log) {}

protected:
    bool OnInitialize() override
    {
        _log.push_back(TRuntimeRoot::instance().getInitFlag() ? "shell, /init set" : "shell, /init not set");
        return TIfCommand::OnInitialize();
    }

private:
    StepLog& _log;
};
}

// The desktop and the program without windows both start through this: the
// watcher is the runtime's before any module is made or initialised.
TEST(RuntimeStart, TheWatcherIsHandedOverBeforeTheRootInitialises)
{
    ASSERT_FALSE(testDataRoot().empty());
    StepLog log;
    RecordingShell shell(log);
    EXPECT_TRUE(TRuntimeStart::run(std::make_shared<RecordingSeams>(log), std::make_shared<QuietWatcher>(), true,
                                   shell));
    EXPECT_EQ(log, (std::vector<std::string>{"watcher", "init", "shell, /init set", "start"}));
    EXPECT_TRUE(shell.IsStarted());
    TRuntimeRoot::instance().stop();
    TRuntimeRoot::instance().terminate();
}
