/*
 * Tests the pollset, which spreads sockets over buckets that poll on a thread pool and report
 * readable sockets to their observers. A test usually adds the watched end of a loopback pair,
 * writes into the other end and waits for the observer's count to rise; a reported socket stays
 * quiet until ResumeSocket is called for it. The poll time-out is set through the global timing
 * scale: a very long one proves that a report came from a wake-up and not from an expired poll.
 * The fixture ends the poll in progress and restores the scale after each test.
 */
#include "base/threadpool.h"
#include "base/ttimings.h"
#include "tlogcapture.h"
#include "transport/socketpollset.h"
#include "transport/socketpollsetbucket.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
const int16_t kRead = APR_POLLIN;

// The counts are atomic because the callbacks run on the pool's threads while the test's thread
// waits on them.
struct ReadCounter : NetworkEventsCallbackInterface
{
    void OnCanRead() override { ++reads; }
    void OnCanWrite() override { ++writes; }
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
};

// How many lines the capture holds that are the text.
int linesSaying(const TLogCapture& log, const std::string& text)
{
    int count = 0;
    for (const auto& line : log.texts())
        count += line == text;
    return count;
}

// The socket is created but neither bound nor connected, which is enough for tests that look at
// registration alone.
std::shared_ptr<APRSocket> loopbackSocket()
{
    return std::make_shared<APRSocket>(std::make_shared<MemoryPool>(), "127.0.0.1", 0);
}

// A connected loopback pair: the accepted side is watched, the other writes.
struct Connection
{
    std::shared_ptr<APRSocket> watched;
    std::shared_ptr<APRSocket> writer;
    std::shared_ptr<ReadCounter> counter;

    // Connect and accept can run one after the other on the same thread because the kernel
    // completes the connection in the listener's backlog before accept is called.
    explicit Connection(std::shared_ptr<ReadCounter> owner = std::make_shared<ReadCounter>()) : counter(std::move(owner))
    {
        auto listener = loopbackSocket();
        EXPECT_EQ(apr_socket_opt_set(listener->GetSocket(), APR_SO_REUSEADDR, 1), APR_SUCCESS);
        EXPECT_EQ(apr_socket_bind(listener->GetSocket(), listener->GetInfo()), APR_SUCCESS);
        EXPECT_EQ(apr_socket_listen(listener->GetSocket(), 1), APR_SUCCESS);
        // The listener was bound to port 0, so the port actually given has to be asked for before
        // the writer can connect.
        apr_sockaddr_t* bound = nullptr;
        apr_socket_addr_get(&bound, APR_LOCAL, listener->GetSocket());
        writer = std::make_shared<APRSocket>(std::make_shared<MemoryPool>(), "127.0.0.1", bound->port);
        EXPECT_EQ(apr_socket_connect(writer->GetSocket(), writer->GetInfo()), APR_SUCCESS);
        // The accepted socket is allocated from this pool, so the pool is handed to the APRSocket
        // along with it and must not be destroyed earlier.
        auto pool = std::make_shared<MemoryPool>();
        apr_socket_t* accepted = nullptr;
        EXPECT_EQ(apr_socket_accept(&accepted, listener->GetSocket(), pool->get()), APR_SUCCESS);
        watched = std::make_shared<APRSocket>(accepted, pool);
        watched->Add(counter);
    }
    void write(const std::string& text)
    {
        apr_size_t length = text.size();
        ASSERT_EQ(apr_socket_send(writer->GetSocket(), text.data(), &length), APR_SUCCESS);
    }
    // Returns what is there, up to the given number of bytes: with six bytes waiting, read(100)
    // gives a text of six.
    std::string read(size_t bytes)
    {
        std::string text(bytes, '\0');
        apr_size_t length = bytes;
        EXPECT_EQ(apr_socket_recv(watched->GetSocket(), &text[0], &length), APR_SUCCESS);
        text.resize(length);
        return text;
    }
};

// Takes each report as an authenticated peer's message, as the peer
// connection does: reads all there is and resumes its socket on the task.
struct PeerReader : ReadCounter
{
    explicit PeerReader(std::shared_ptr<SocketPollset> pollset) : pollset(std::move(pollset)) {}
    void OnCanRead() override
    {
        // Noted from within the report, on the thread that runs it, as this is what makes the
        // bucket look on for more data straight away.
        SocketPollsetBucket::NotePeerMessage();
        char bytes[64];
        apr_size_t length = sizeof bytes;
        apr_socket_recv(socket->GetSocket(), bytes, &length);
        pollset->ResumeSocket(socket, kRead);
        // Counted last, so a test that sees the count rise knows that the data has been read and
        // the socket resumed.
        ReadCounter::OnCanRead();
    }
    std::shared_ptr<SocketPollset> pollset;
    std::shared_ptr<APRSocket> socket;  // set before the socket is watched
};

class SocketPollsetTest : public ::testing::Test
{
protected:
    // The bucket's poll time-out in milliseconds.
    void usePollTimeout(double milliseconds)
    {
        // The scale is a factor on the unscaled time, which is in microseconds, hence the 1000. It
        // applies to the other timings too, so a long poll time-out stretches them by the same
        // factor.
        TTimings::setScale(milliseconds * 1000 / TTimings::unscaled(TTimings::P2PPollsetPollTimeout));
    }
    void SetUp() override { _oldScale = TTimings::scale(); }
    void TearDown() override
    {
        // A short time-out and one wake-up end the bucket's poll in progress.
        usePollTimeout(5);
        // The scale is changed before this socket is added, so that the poll begun after the
        // wake-up already has the short time-out.
        auto waker = loopbackSocket();
        pollset->AddSocket(waker, kRead);
        // The pool stops while the short time-out is still in force; with the scale restored
        // first, another poll could run at its full length.
        pool->Stop();
        TTimings::setScale(_oldScale);
    }

    // Declared before the pollset, which is created from it: members are initialised in the order
    // of their declaration.
    std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(0, 4);
    std::shared_ptr<SocketPollset> pollset = SocketPollset::Create(pool);
    double _oldScale = 1;
};
}

TEST_F(SocketPollsetTest, ABucketTakes499SocketsAndThe500thOpensAnother)
{
    usePollTimeout(50);
    TLogCapture log("Zorbel.P2P.NetworkLayer.SocketPollset", log4cxx::Level::getInfo());
    TLogCapture bucketLog("Zorbel.P2P.NetworkLayer.SocketPollsetBucket", log4cxx::Level::getInfo());
    auto newBuckets = [&] {
        return linesSaying(log, "No buckets with capacity for new sockets found, generating new bucket");
    };
    std::vector<std::shared_ptr<APRSocket>> sockets;
    for (int i = 1; i <= 500; ++i) {
        sockets.push_back(loopbackSocket());
        pollset->AddSocket(sockets.back(), kRead);
        // The first socket opens a bucket and the 499th still fits into it, so the count must be 1
        // at both points; the 500th then makes it 2.
        if (i == 1 || i == 499) {
            EXPECT_EQ(newBuckets(), 1) << "after socket " << i;
        }
    }
    EXPECT_EQ(newBuckets(), 2);
    // The third reference is the one in the test's own vector. The bucket takes up queued sockets
    // on a task of its own, so the count is waited for.
    EXPECT_TRUE(waitUntil([&] { return sockets.front().use_count() == 3 && sockets.back().use_count() == 3; }))
        << "registered in the pollset's map and in a bucket";
    // The pollset has to open the second bucket by itself, not after a full one has turned a
    // socket away.
    EXPECT_FALSE(bucketLog.contains("Pollset can't take more than"));
}

TEST_F(SocketPollsetTest, AnAddAndARemoveQueuedInOnePassLeaveTheSocketUnregistered)
{
    usePollTimeout(50);
    TLogCapture bucketLog("Zorbel.P2P.NetworkLayer.SocketPollsetBucket", log4cxx::Level::getDebug());
    Connection first;
    Connection second;
    // With the pool paused, the add and the remove of the second socket are both waiting when the
    // bucket makes its first pass.
    pool->SetPaused(true);
    pollset->AddSocket(first.watched, kRead);  // starts the bucket; its pass waits
    pollset->AddSocket(second.watched, kRead);
    pollset->RemoveSocket(second.watched, kRead);
    // Data is left waiting on purpose: had the socket stayed registered, the poll would report it.
    second.write("unread");
    pool->SetPaused(false);

    EXPECT_TRUE(waitUntil([&] { return second.watched.use_count() == 1; }));
    EXPECT_TRUE(bucketLog.contains("Removed socket from pollset", "DEBUG"));
    // A report for the first socket shows that the bucket did poll after the removal, which gives
    // the zero count of the second one its meaning.
    first.write("x");
    EXPECT_TRUE(waitUntil([&] { return first.counter->reads == 1; }));
    EXPECT_EQ(second.counter->reads, 0);
}

TEST_F(SocketPollsetTest, ASocketAddedDuringAPollIsWatchedAtOnce)
{
    usePollTimeout(600000);  // far beyond any wait below
    Connection first;
    Connection second;
    // The first socket's report proves that the bucket is running and has finished a poll before
    // the second one is added.
    first.write("a");
    pollset->AddSocket(first.watched, kRead);
    ASSERT_TRUE(waitUntil([&] { return first.counter->reads == 1; }));
    // The bucket polls again now, for ten minutes unless woken.
    second.write("b");
    // The data is already there, but the poll in progress does not know this socket. With ten
    // minutes still to run, it can be reported in time only if adding it wakes the poll.
    pollset->AddSocket(second.watched, kRead);
    EXPECT_TRUE(waitUntil([&] { return second.counter->reads == 1; }));
    EXPECT_EQ(first.counter->reads, 1) << "unread, but not reported again before its owner read";
}

TEST_F(SocketPollsetTest, UnreadDataIsReportedAgainAfterItsOwnerReadPartOfIt)
{
    usePollTimeout(600000);
    Connection connection;
    connection.write("0123456789");
    pollset->AddSocket(connection.watched, kRead);
    ASSERT_TRUE(waitUntil([&] { return connection.counter->reads == 1; }));
    // Six of the ten bytes stay unread. No new data arrives before the second report, so it can
    // come only from what was left over.
    EXPECT_EQ(connection.read(4), "0123");
    pollset->ResumeSocket(connection.watched, kRead);
    ASSERT_TRUE(waitUntil([&] { return connection.counter->reads == 2; }));
    EXPECT_EQ(connection.read(100), "456789");
    // Now nothing is left to read, so the third report has to come from the data written after the
    // resume.
    pollset->ResumeSocket(connection.watched, kRead);
    connection.write("more");
    EXPECT_TRUE(waitUntil([&] { return connection.counter->reads == 3; }));
    // The socket was watched for reading alone, so no write report may appear, although it could
    // be written to throughout.
    EXPECT_EQ(connection.counter->writes, 0);
}

TEST_F(SocketPollsetTest, RemovingWhatWasNeverAddedChangesNothing)
{
    usePollTimeout(50);
    TLogCapture log("Zorbel.P2P.NetworkLayer.SocketPollset", log4cxx::Level::getDebug());
    struct Case { std::shared_ptr<APRSocket> socket; bool add; const char* text; const char* level; };
    // A socket that was never added is an ordinary case and logged as DEBUG, while an empty
    // pointer is a caller's mistake and logged as ERROR.
    const Case cases[] = {
        {loopbackSocket(), false, "Asked to remove a socket but can't find which SocketPollsetBucket it belongs to",
         "DEBUG"},
        {nullptr, false, "RemoveSocket called with empty APRSocket, this indicates a bug", "ERROR"},
        {nullptr, true, "AddSocket called with empty APRSocket, this indicates a bug", "ERROR"},
    };
    for (const Case& c : cases) {
        if (c.add)
            pollset->AddSocket(c.socket, kRead);
        else
            pollset->RemoveSocket(c.socket, kRead);
        EXPECT_TRUE(log.contains(c.text, c.level)) << c.text;
        if (c.socket) {
            // The table holds the single reference, so the pollset has kept none.
            EXPECT_EQ(c.socket.use_count(), 1);
        }
    }
    EXPECT_FALSE(log.contains("generating new bucket"));
}

// The poll time-out in the argument below cancels against the one usePollTimeout divides by. What
// remains is a scale of 60,000,000 divided by the poll-on period, which makes that period last 60
// s.
TEST_F(SocketPollsetTest, AfterAPeersMessageThePollLooksOnWithoutMissingDataOrAChange)
{
    // A look of a minute at this scale, longer than any wait below: what it
    // missed would come too late.
    usePollTimeout(1000.0 * 60 * TTimings::unscaled(TTimings::P2PPollsetPollTimeout) /
                   TTimings::unscaled(TTimings::P2PPollsetPollOnPeriod));
    TLogCapture log("Zorbel.P2P.NetworkLayer.SocketPollsetBucket", log4cxx::Level::getTrace());
    // These lines are logged at trace level, so the capture above has to be open down to that
    // level for the count to work.
    auto looks = [&] { return linesSaying(log, "Polling on after a peer's message"); };
    auto reader = std::make_shared<PeerReader>(pollset);
    Connection peer(reader);
    // The pair creates the watched socket and needs the reader for that, so the reader gets the
    // socket afterwards, but before AddSocket can lead to a report that uses it.
    reader->socket = peer.watched;
    peer.write("a");
    pollset->AddSocket(peer.watched, kRead);
    ASSERT_TRUE(waitUntil([&] { return peer.counter->reads == 1; }));
    ASSERT_TRUE(waitUntil([&] { return looks() == 1; }));
    // Written while the first look is under way. Reading it notes a peer's message again, which is
    // why a second look follows.
    peer.write("b");
    EXPECT_TRUE(waitUntil([&] { return peer.counter->reads == 2; })) << "taken by the look";
    EXPECT_TRUE(waitUntil([&] { return looks() == 2; }));
    // A change wakes the look up and is taken at once.
    Connection other;
    // This pair has a plain counter that notes no peer message, so its report can come only from
    // the look being broken off by the added socket.
    other.write("c");
    pollset->AddSocket(other.watched, kRead);
    EXPECT_TRUE(waitUntil([&] { return other.counter->reads == 1; }));
}

TEST_F(SocketPollsetTest, AStopEndsThePollInProgressAndNothingIsWatchedAfterIt)
{
    // Far beyond the wait below, short enough that a stop that waits for the
    // poll fails the test rather than hangs it.
    usePollTimeout(30000);
    Connection first;
    first.write("a");
    pollset->AddSocket(first.watched, kRead);
    ASSERT_TRUE(waitUntil([&] { return first.counter->reads == 1; }));
    // The bucket polls again now, for 30 s unless woken.
    ASSERT_TRUE(waitUntil([&] { return pool->sleepingWorkers() == 0 && pool->queueLength() == 0; }));
    // The pollset is stopped first, since this is what wakes the poll; the pool's stop has to wait
    // for the task that runs it.
    pollset->Stop();
    std::atomic<bool> stopped{false};
    // The stop runs on a thread of its own so that the wait for it can give up and fail the test
    // while the stop is still blocked.
    std::thread stopper([&] {
        pool->Stop();
        stopped = true;
    });
    // The result is taken before the join, which would otherwise wait for a late stop and hide the
    // delay.
    const bool joined = waitUntil([&] { return stopped.load(); });
    stopper.join();
    EXPECT_TRUE(joined) << "the pool's stop waited for the bucket's poll";

    // Neither a new socket nor a resumed one is watched: no bucket starts again.
    TLogCapture log("Zorbel.P2P.NetworkLayer.SocketPollset", log4cxx::Level::getInfo());
    // A pool that has run nothing yet shows any bucket task at once, as a queued task or as a
    // worker.
    auto fresh = std::make_shared<ThreadPool>(0, 4);
    auto later = SocketPollset::Create(fresh);
    later->Stop();
    Connection second;
    second.write("b");
    later->AddSocket(second.watched, kRead);
    // This is the pollset stopped above, so both ways to get a socket watched are tried: a new one
    // and a resumed one.
    pollset->ResumeSocket(first.watched, kRead);
    EXPECT_EQ(fresh->queueLength(), 0u);
    EXPECT_EQ(fresh->workerCount(), 0);
    EXPECT_FALSE(log.contains("generating new bucket"));
    EXPECT_EQ(second.watched.use_count(), 1) << "held by nothing of the pollset";
    EXPECT_EQ(second.counter->reads, 0);
    EXPECT_EQ(first.counter->reads, 1);
}

TEST(UnableToCreateSocketException, NamesTheOperationTheStatusAndTheSocket)
{
    // The socket's description is appended as given, so its leading space is what separates it
    // from the status text.
    UnableToCreateSocketException error("apr_socket_create", APR_EINVAL, " remote host example.org port 443");
    char text[1000];
    // The expected text is asked of APR itself, because its wording may differ between platforms.
    apr_strerror(APR_EINVAL, text, sizeof text);
    EXPECT_EQ(std::string(error.what()), "Socket error on APR operation apr_socket_create error " +
                                             std::to_string(APR_EINVAL) + " " + text +
                                             " remote host example.org port 443");
}
