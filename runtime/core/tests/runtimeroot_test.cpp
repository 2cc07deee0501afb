/*
 * Drives the process-wide TRuntimeRoot through initialisation, start, user lookups, stop, process
 * exit and the add-in's goodbye, mostly with recording or scripted TRuntimeSeams in place of the
 * subsystems above it. The seams are installed before the calls that reach them. The results are
 * judged by what the seams recorded, by the "Attempting" lines a TLogCapture collected and by what
 * the root's getters return. A capture is made before the step it observes and read afterwards.
 * The time scale and the runtime mode are shared by the whole process, so the tests that change
 * them set them back.
 */
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_table.h"
#include "database/tpendingactiontable.h"
#include "tables/tcontacttable.h"
#include "tables/thistorytable.h"
#include "tables/tspacetable.h"
#include "coretestsupport.h"

#include "common/truntimesettings.h"
#include "common/twatchdog.h"
#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/truntimeroot.h"
#include "twaituntil.h"
#include "tlogcapture.h"
#include "xml/txmlfilestorage.h"

#include <atomic>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {
// Records what the root asks of the subsystems above it.
class RecordingSeams : public TRuntimeSeams
{
public:
    std::shared_ptr<TModule> makeFreeBusyServer(TUserContext& context) override
    {
        // Only the call is noted; the base class still supplies the result, so the context is
        // built as it would be without the recording.
        add("FreeBusy:" + context.getUserId());
        return TRuntimeSeams::makeFreeBusyServer(context);
    }
    void registerPendingActionFactories() override { add("factories"); }
    std::string getLocalPeerIdText() override
    {
        add("peerId");
        return std::string();
    }
    std::shared_future<void> shutdownAddinLink() override
    {
        add("goodbye");
        return TRuntimeSeams::shutdownAddinLink();
    }

    std::vector<std::string> calls()
    {
        // The list is copied under the lock, so a test can compare it while another thread adds a
        // call.
        std::lock_guard<std::mutex> guard(_mutex);
        return _calls;
    }

private:
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.push_back(call);
    }
    std::mutex _mutex;
    std::vector<std::string> _calls;
};

// A pool task that runs until it is released.
struct GatedTask : ThreadPoolCallbackInterface
{
    // The flags are atomic because a pool worker and the test's thread both use them: the worker
    // sets started and finished, the test sets release.
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    void ThreadPoolCallback() override
    {
        started = true;
        waitUntil([&] { return release.load(); });
        finished = true;
    }
};

// Pulls the module names out of lines such as "[Logger]... Attempting Starting", in the order they
// were logged. There the bracket closes at index 7, so substr(1, 6) gives "Logger". Lines of
// another shape or for another step are skipped.
std::vector<std::string> attempts(const TLogCapture& log, const std::string& step)
{
    std::vector<std::string> names;
    for (const std::string& line : log.texts()) {
        const std::string::size_type end = line.find("]... Attempting " + step);
        if (line.size() > 1 && line[0] == '[' && end != std::string::npos)
            names.push_back(line.substr(1, end - 1));
    }
    return names;
}
}

TEST_F(AccountTest, TheRootStartsInOrderAndMakesOneContextPerUser)
{
    {
        // The account is stored by a manager of its own that is gone before the root is
        // initialised, so the root meets it as an account left by an earlier run.
        TAccountMgr seed;
        std::string fb;
        ASSERT_TRUE(seed.addUser("User0001", account("ann@example.com", "pw"), fb));
    }
    const std::string features = testDataRootFolder() + "/featureDlls";
    std::filesystem::create_directories(features);
    std::filesystem::copy_file(ZORBEL_TEST_FEATURE, features + "/feature.so",
                               std::filesystem::copy_options::overwrite_existing);
    // A file with the right ending that is no library must not stop the initialisation. The text
    // file checks that other endings are passed over: of the three files in the folder, two are
    // counted below.
    std::ofstream(features + "/broken.so") << "not a library";
    std::ofstream(features + "/readme.txt") << "skipped";

    TRuntimeRoot& root = TRuntimeRoot::instance();
    auto seams = std::make_shared<RecordingSeams>();
    root.setSeams(seams);
    root.setFeatureFolder(features);
    TLogCapture init("Zorbel.RT.INIT");

    EXPECT_TRUE(root.init());
    // The order is part of the contract. The last name is the module that the feature library's
    // LoadSystemModules adds; the broken library adds none.
    const std::vector<std::string> order{"tp2p", "Logger", "xml2 parser", "ADDIN", "UI", "WEB", "FeatureSystem"};
    EXPECT_EQ(attempts(init, "Initializing"), order);
    EXPECT_EQ(root.getFeatureLibraries().size(), 2u);

    EXPECT_TRUE(root.start());
    // The capture still holds the lines of init(), but attempts() picks lines by step, so these
    // are the starts alone.
    std::vector<std::string> started = attempts(init, "Starting");
    // The stored user's context first (its modules), then the runtime modules.
    ASSERT_GE(started.size(), order.size());
    // The comparison takes the last seven names, since the modules of the stored user's context
    // come before them. The size check above keeps end() - 7 inside the vector.
    EXPECT_EQ(std::vector<std::string>(started.end() - order.size(), started.end()), order);
    EXPECT_EQ(root.getUserContextCount(), 1u);
    EXPECT_TRUE(std::filesystem::exists(root.getDatabaseMgr().getDataDirectory() + "/User0001.db"));
    // The stored user's task state machine is made with its context.
    ASSERT_NE(root.getTaskFsm("User0001"), nullptr);
    // Every table of the user is declared, so later readers find it.
    for (const std::string& table : {TContactTable::schema().getName(), THistoryTable::schema().getName(),
                                     TSpaceTable::schema().getName(), TPendingActionTable::schema().getName()})
        EXPECT_NE(root.getDatabaseMgr().getTable("User0001", table), nullptr) << table;
    // The user's tables are made in this order.
    {
        // SQLite's own catalogue is read like a user table. The query names no sort order, so the
        // comparison relies on the rows coming back in the order the tables were created.
        TDatabase::Table master(&root.getDatabaseMgr(), "User0001", "sqlite_master");
        TDatabase::ResultSet result(master.driverConfig());
        ASSERT_EQ(master.selectWhere(result, "name", "type = 'table' AND name NOT LIKE 'sqlite%'"), 0);
        std::vector<std::string> tables;
        for (int row = 0; row < result.rowCount(); ++row, result.nextRow())
            tables.push_back(result.getString(0));
        const std::vector<std::string> expected{
            "Contacts", "TableUpdateTime", "IncomingRequests", "OutgoingRequests", "FreeBusyTbl", "Spaces",
            "Spaces_Participants", "Spaces_Responses", "Spaces_UploadConflicts", "LastSyncTime",
            "Spaces_Comments", "Spaces_OriginalSpaceTimes", "Spaces_ResponseTimes", "Spaces_ConflictTimes",
            "PendingActions", "History", "GroupInfo", "GroupMembers", "PersistentHash"};
        ASSERT_GE(tables.size(), expected.size());
        // The expected names are compared with the front of the list, so a table added after them
        // does not fail the test, while one inserted between them does.
        EXPECT_EQ(std::vector<std::string>(tables.begin(), tables.begin() + expected.size()), expected);
    }
    // The web-service client and the add-in server are the modules of the list.
    ASSERT_NE(root.getWebClient(), nullptr);
    EXPECT_STREQ(root.getWebClient()->GetName(), "WEB");
    // Asking twice must give the same object, not a new client for each call.
    EXPECT_EQ(root.getWebClient(), root.getWebClient());
    EXPECT_TRUE(root.getWebClient()->IsStarted());
    ASSERT_NE(root.getAddinServer(), nullptr);
    EXPECT_STREQ(root.getAddinServer()->GetName(), "ADDIN");
    EXPECT_TRUE(root.getAddinServer()->IsStarted());
    // The whole list is compared, so this also proves that each call was made once so far and that
    // the stored user's context came before the factories and the peer id.
    EXPECT_EQ(seams->calls(), (std::vector<std::string>{"FreeBusy:User0001", "factories", "peerId"}));
    TUserContext* first = root.getUserContext("User0001");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(root.getUserSearchThread("User0001"), first->getUserSearchThread());
    // The lookup of an unknown name gives null and must not make a context; the count checked
    // further down stays at 1.
    EXPECT_EQ(root.getUserSearchThread("Error"), nullptr);
    // Stored users get no user feature modules; users made later do.
    EXPECT_EQ(first->getModules().size(), 2u);

    // A user id becomes part of a file name, as in User0001.db above. Ids that are empty, start
    // with a dot or hold a slash are therefore refused, as is the word "Error", and none of them
    // may add a context.
    for (const std::string& bad : {std::string(""), std::string("Error"), std::string("../User0001"),
                                   std::string(".hidden"), std::string("a/b")})
        EXPECT_EQ(root.getUserContext(bad), nullptr) << bad;
    EXPECT_EQ(root.getUserContextCount(), 1u);

    // Many requests at once for a new user make one context.
    std::vector<TUserContext*> got(8, nullptr);
    // The vector has its full size before the threads start and each thread writes its own
    // element, so no lock is needed. The elements are read after the joins.
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = root.getUserContext("User0002"); });
    for (std::thread& thread : threads)
        thread.join();
    for (TUserContext* context : got)
        EXPECT_EQ(context, got[0]);
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(root.getUserContextCount(), 2u);
    // One more than the two modules of the stored user: the feature library's LoadUserModules adds
    // FeatureUser for a user made after the start.
    EXPECT_EQ(got[0]->getModules().size(), 3u);
    EXPECT_NE(root.getTaskbarClient("User0002"), nullptr);

    // Removing the account ends its sessions.
    std::string session;
    // The session is opened before the account is removed through the account manager. It can only
    // become invalid if the root has tied the two managers together.
    ASSERT_EQ(root.getSessionMgr().login("ann@example.com", "pw", session), 200);
    EXPECT_TRUE(root.getSessionMgr().isValidSession(session));
    root.getAccountMgr().removeUser("User0001");
    EXPECT_FALSE(root.getSessionMgr().isValidSession(session));

    int exits = 0;
    root.setExitHandler([&] { ++exits; });
    root.shutdownAddinLink();
    root.requestExit();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(seams->calls().back(), "goodbye");

    // A task of the shared pool still running when the runtime ends is
    // waited for; nothing of the pool runs afterwards.
    std::shared_ptr<ThreadPool> pool = ThreadPool::GetInstance();
    auto running = std::make_shared<GatedTask>();
    pool->AddTask(ThreadPoolTask(127, running, nullptr));
    // Waiting for the start makes sure a worker has taken the task, so it is not merely queued
    // when the runtime ends.
    ASSERT_TRUE(waitUntil([&] { return running->started.load(); }));
    // The gate has to be opened before stop() and terminate(): they are called on this same
    // thread, which could not open it while it waits in them.
    running->release = true;
    root.stop();
    root.terminate();
    EXPECT_TRUE(running->finished.load());
    EXPECT_EQ(pool->workerCount(), 0);
    auto late = std::make_shared<GatedTask>();
    // The late task is released beforehand, so it would finish at once if a worker did take it. An
    // empty queue and no start together show that the task was dropped, not kept for later.
    late->release = true;
    pool->AddTask(ThreadPoolTask(127, late, nullptr));
    EXPECT_EQ(pool->queueLength(), 0u);
    EXPECT_EQ(pool->workerCount(), 0);
    EXPECT_FALSE(late->started.load());
}

namespace {
// A user's module that reports its stop on the error stream.
class StopReporter : public TModule
{
public:
    explicit StopReporter(const std::string& userId) : TModule("StopReporter"), _userId(userId) {}

protected:
    bool OnInitialize() override { return true; }
    bool OnStart() override { return true; }
    // The error stream is used because a death test matches its pattern against what the child
    // process wrote there.
    void OnStop() override { std::fprintf(stderr, "stopped:%s;", _userId.c_str()); }
    void OnTerminate() override {}

private:
    std::string _userId;
};

class StopReportingSeams : public TRuntimeSeams
{
public:
    std::shared_ptr<TModule> makeFreeBusyServer(TUserContext& context) override
    {
        return std::make_shared<StopReporter>(context.getUserId());
    }
};
}

TEST_F(AccountTest, ContextsStillRunningAtExitAreStoppedLastMadeFirst)
{
    // In this style the child runs the test program anew up to the death test, so its root does
    // not carry the state or threads of tests that ran before in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child makes two contexts and leaves through std::exit without calling stop(), so the
    // stops must come from the clean-up at process exit. The pattern wants User0004 before
    // User0003, the reverse of their making.
    EXPECT_EXIT(
        {
            TRuntimeRoot& root = TRuntimeRoot::instance();
            root.setSeams(std::make_shared<StopReportingSeams>());
            root.getUserContext("User0003");
            root.getUserContext("User0004");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "stopped:User0004;.*stopped:User0003;");
}

namespace {
// A user's module that, as the user's threads do while they end, asks the
// root for its own user and for a user without a context when it stops.
class AskingOnStop : public TModule
{
public:
    explicit AskingOnStop(const std::string& userId) : TModule("AskingOnStop"), _userId(userId) {}
    // The starting values are chosen to differ from the expected ones: own must become the
    // context, the other two must become null. A stop that never ran therefore fails the checks.
    // The made-up pointers are compared but never dereferenced.
    TUserContext* own = nullptr;
    TUserContext* other = reinterpret_cast<TUserContext*>(1);
    TTaskFsm* otherMachine = reinterpret_cast<TTaskFsm*>(1);

protected:
    bool OnInitialize() override { return true; }
    bool OnStart() override { return true; }
    // Runs inside root.stop(), so these lookups enter the root again while it is stopping.
    void OnStop() override
    {
        own = TRuntimeRoot::instance().getUserContext(_userId);
        other = TRuntimeRoot::instance().getUserContext("User0009");
        otherMachine = TRuntimeRoot::instance().getTaskFsm("User0009");
    }
    void OnTerminate() override {}

private:
    std::string _userId;
};

class AskingSeams : public TRuntimeSeams
{
public:
    std::shared_ptr<TModule> makeFreeBusyServer(TUserContext& context) override
    {
        // Keeps the module made last. The test has a single user, so this is the module of
        // User0001.
        asking = std::make_shared<AskingOnStop>(context.getUserId());
        return asking;
    }
    void stopAddinLink() override { ++addinLinkStops; }
    std::shared_ptr<AskingOnStop> asking;
    int addinLinkStops = 0;
};
}

TEST_F(AccountTest, OnceTheStopHasBegunNoContextIsMadeAndNothingStartsAgain)
{
    {
        TAccountMgr seed;
        std::string fb;
        ASSERT_TRUE(seed.addUser("User0001", account("ann@example.com", "pw"), fb));
    }
    TRuntimeRoot& root = TRuntimeRoot::instance();
    auto seams = std::make_shared<AskingSeams>();
    root.setSeams(seams);
    ASSERT_TRUE(root.init());
    ASSERT_TRUE(root.start());
    TUserContext* context = root.getUserContext("User0001");
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(seams->asking);

    // Made after the start, so the "Initializing" and "Starting" lines of the normal start are not
    // in it and the empty lists below speak for the time after beginStop().
    TLogCapture init("Zorbel.RT.INIT");
    // The exit's first step: what runs goes on, nothing new comes.
    root.beginStop();
    EXPECT_TRUE(root.isStopping());
    EXPECT_EQ(root.getUserContext("User0001"), context);
    EXPECT_TRUE(seams->asking->IsStarted());
    // A user without a context is refused from here on, while the existing context above is still
    // handed out and its module still runs.
    EXPECT_EQ(root.getUserContext("User0008"), nullptr);
    EXPECT_EQ(seams->addinLinkStops, 0);
    root.stop();
    EXPECT_EQ(seams->addinLinkStops, 1) << "the add-in link's threads end with the stop";
    EXPECT_EQ(seams->asking->own, context) << "the stopping context, not a second one";
    EXPECT_EQ(seams->asking->other, nullptr);
    EXPECT_EQ(seams->asking->otherMachine, nullptr);
    EXPECT_EQ(root.getUserContextCount(), 0u);
    EXPECT_EQ(root.getUserContext("User0001"), nullptr);
    // A start after the stop must be refused and must not make the stored user's context again,
    // although the account is still in the store.
    EXPECT_FALSE(root.start());
    EXPECT_EQ(root.getUserContextCount(), 0u);
    EXPECT_TRUE(attempts(init, "Initializing").empty());
    EXPECT_TRUE(attempts(init, "Starting").empty());
    EXPECT_FALSE(attempts(init, "Stopping").empty());
    root.terminate();
}

namespace {
// An add-in link whose goodbyes end when the test says, with an add-in the
// test lets run or go.
class GoodbyeSeams : public TRuntimeSeams
{
public:
    // A promise hands out its future once and throws on a second request, so a root that asked for
    // two goodbyes would fail here as well as at the counter.
    std::shared_future<void> shutdownAddinLink() override
    {
        ++goodbyes;
        return answer.get_future().share();
    }
    bool isAddinPresent() override { return present.load(); }
    std::atomic<int> goodbyes{0};
    // Atomic because the test clears it while another thread is waiting in awaitAddinGoodbye().
    std::atomic<bool> present{true};
    std::promise<void> answer;
};
}

TEST_F(AccountTest, TheExitWaitsForTheGoodbyeOnlyWhileTheAddinRunsAndIsSilent)
{
    TRuntimeRoot& root = TRuntimeRoot::instance();
    struct Case
    {
        const char* name;
        bool present;
        bool answered;
        double scale;  // of the goodbye's 5 s
    };
    const Case cases[] = {
        {"no add-in", false, false, 1},
        {"answered", true, true, 1},
        {"silent until its time-out", true, false, 0.01},
    };
    // A goodbye is pending only for an add-in that is present and has not answered. The third case
    // has to run into the time-out, which the scale shortens from 5 s to 5 * 0.01 = 0.05 s.
    for (const Case& c : cases) {
        auto seams = std::make_shared<GoodbyeSeams>();
        seams->present = c.present;
        if (c.answered)
            seams->answer.set_value();
        root.setSeams(seams);
        TTimings::setScale(c.scale);
        root.shutdownAddinLink();
        EXPECT_EQ(root.addinGoodbyePending(), c.present && !c.answered) << c.name;
        root.awaitAddinGoodbye();
        EXPECT_FALSE(root.addinGoodbyePending()) << c.name;
        EXPECT_EQ(seams->goodbyes, 1) << c.name;
        // The scale is shared by the process; left at 0.01 it would shorten the waits of the next
        // case and of the part below.
        TTimings::setScale(1);
    }

    // Waited for while the add-in runs: one goodbye, however often the link
    // is shut down meanwhile; the add-in's answer or its going ends the wait.
    for (const bool answers : {true, false}) {
        auto seams = std::make_shared<GoodbyeSeams>();
        root.setSeams(seams);
        root.shutdownAddinLink();
        root.shutdownAddinLink();
        EXPECT_EQ(seams->goodbyes, 1);
        std::atomic<bool> over{false};
        std::thread exiting([&] {
            root.awaitAddinGoodbye();
            over = true;
        });
        // At full scale the goodbye may take 5 s, so after 50 ms the wait must still be going on.
        // EXPECT is used here and below because an ASSERT would leave the test with the thread
        // unjoined, and destroying such a thread ends the program.
        EXPECT_FALSE(waitUntil([&] { return over.load(); }, std::chrono::milliseconds(50)));
        if (answers)
            seams->answer.set_value();
        else
            seams->present = false;
        EXPECT_TRUE(waitUntil([&] { return over.load(); })) << (answers ? "answered" : "gone");
        exiting.join();
    }
}

TEST_F(AccountTest, TheWatchdogRunsInEveryModeButTheSimulation)
{
    struct Case { int mode; bool running; };
    TRuntimeRoot& root = TRuntimeRoot::instance();
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, true}}) {
        TRuntimeSettings::setRuntimeMode(c.mode);
        EXPECT_TRUE(root.start());
        EXPECT_EQ(TWatchdog::instance().isRunning(), c.running) << c.mode;
        // Stopped after each case, so that the next check sees the effect of its own start() and
        // not a watchdog left running.
        TWatchdog::instance().stop();
    }
    // The mode is a process-wide setting and must not leak into later tests.
    TRuntimeSettings::setRuntimeMode(0);
}
