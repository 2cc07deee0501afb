#pragma once
// The runtime's client of the add-in against the add-in's end of the command
// link in a process of its own (built on the add-in's command tree and
// holding the add-in's presence lock), in private folders, on ports of a free
// offset, with one user's contacts, spaces and pending actions.
#include "addin/tcliaddin.h"
#include "base/ttimings.h"
#include "common/truntimesettings.h"
#include "core/mailclientwatcher.h"
#include "database/tobservedtable.h"
#include "database/tpendingaction.h"
#include "database/tpendingactiontable.h"
#include "platform/tnamedlock.h"
#include "tables/tcontacttable.h"
#include "tables/tspacetable.h"
#include "tdatabasefoldertest.h"
#include "tlineprocess.h"
#include "tloopbacktcpport.h"
#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

// The shell's watcher as the runtime meets it: the add-in is present while
// its presence lock is held.
class LockWatcher : public MailClientWatcher
{
public:
    static constexpr const char* kAddinLock = "{E72FD7DD-ABE8-4f7f-92FB-A8E8DC4486B7}";
    bool isAddinRunning() override { return TNamedLock::isHeld(kAddinLock); }
    void requestMailClient() override { ++requests; }
    void releaseMailClient() override { ++releases; }
    std::atomic<int> requests{0};
    std::atomic<int> releases{0};
};

// The client's threads end before the program's own clean-up runs.
class StopAddinClient : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (TCliAddin* client = TCliAddin::findInstance())
            client->Stop();
    }
};

// Makes the process-wide client once per test program run, its offset and
// folders chosen first, and gives it a watcher that follows the lock.
inline std::shared_ptr<LockWatcher> setUpAddinClient()
{
    static std::shared_ptr<LockWatcher> watcher = [] {
        // Removed when the program ends: the client uses it until then.
        static struct RunFolder
        {
            std::string path = makeTempFolder();
            ~RunFolder() { removeFolder(path); }
        } runFolder;
        ::setenv("XDG_RUNTIME_DIR", runFolder.path.c_str(), 1);
        // The answer port must be free; the commands' data ports are the kernel's.
        for (int attempt = 0; attempt < 50; ++attempt) {
            const int offset = TLoopbackTcpPort::freePort() - TIFAddin::AnswerPort;
            if (offset > 0) {
                TRuntimeSettings::setPortOffset(offset);
                break;
            }
        }
        auto made = std::make_shared<LockWatcher>();
        TCliAddin::getInstance().setMailClientWatcher(made);
        // gtest owns it.
        ::testing::AddGlobalTestEnvironment(new StopAddinClient);
        return made;
    }();
    return watcher;
}

class AddinReceiverTest : public TDatabaseFolderTest
{
public:
    static constexpr const char* kUser = "u3";

    static void SetUpTestSuite() { s_watcher = setUpAddinClient(); }

protected:
    AddinReceiverTest() : TDatabaseFolderTest("rtaddin") {}

    void SetUp() override
    {
        TDatabaseFolderTest::SetUp();
        TCliAddin::registerPendingActionFactories();
        // Commands wait five seconds for their answers: long enough for a
        // loaded machine, short enough to see one time out.
        TTimings::setScale(1);
        receiver = std::make_unique<TLineProcess>(
            ADDIN_COMMAND_RECEIVER, std::vector<std::string>{std::to_string(TRuntimeSettings::portOffset())});
        ASSERT_FALSE(receiver->waitFor("ready").empty());
    }
    void TearDown() override
    {
        receiver.reset();
        TDatabaseFolderTest::TearDown();
    }
    void declare() override
    {
        mgr->registerSchema(kUser, TObservedTable::UpdateTimeTable::schema());
        mgr->registerSchema(kUser, TPendingActionTable::schema());
        mgr->registerSchema(kUser, TContactTable::schema());
        TXMLDbAdapter::getRegistry().registerAdapter(kUser, std::make_shared<TContactTable::TContactDbAdapter>(kUser));
        TSpaceTable::registerSchemas(*mgr, kUser);
        TSpaceTable::registerAdapter(kUser);
    }

    // Sends the receiver a line and waits until it has taken it.
    void tell(const std::string& line)
    {
        ASSERT_TRUE(receiver->send(line));
        ASSERT_FALSE(receiver->waitFor("done " + line).empty());
    }
    // The next command the receiver printed with that path.
    std::string command(const std::string& path) { return receiver->waitFor(path + " "); }

    std::size_t stored(int group = 1) { return TPendingAction::findByGroup(kUser, group).size(); }

    static inline std::shared_ptr<LockWatcher> s_watcher;
    std::unique_ptr<TLineProcess> receiver;
};
