#include "transport/tconnectionwatch.h"

#include "base/taprinit.h"
#include "base/tsocket.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <thread>

namespace {
const int64_t kLong = 60 * 1000 * 1000;

// A listener set not to wait in accept, as the HTTP server's is.
struct Listener
{
    Listener()
    {
        TAprInit::ensure();
        EXPECT_TRUE(socket.bindAndListen(8));
        EXPECT_TRUE(socket.setTimeout(0));
    }
    // A client connected to the listener, and the accepted end.
    void connect(std::unique_ptr<TSocket>& client, std::unique_ptr<TSocket>& accepted)
    {
        client = std::make_unique<TSocket>("127.0.0.1", socket.boundPort());
        ASSERT_TRUE(client->connect());
        apr_status_t status = APR_SUCCESS;
        ASSERT_TRUE(waitUntil([&] { return (accepted = socket.acceptOne(status)) != nullptr; }));
    }
    TSocket socket{"127.0.0.1", 0};
};

// Whether the client end reads the end of the stream (an orderly one, or a
// reset when what it sent was left unread) within a bound.
bool seesTheEnd(TSocket& client)
{
    pollfd end{client.descriptor(), POLLIN, 0};
    if (::poll(&end, 1, 10000) != 1)
        return false;
    char buffer[16];
    const ssize_t got = ::recv(client.descriptor(), buffer, sizeof(buffer), MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}
}

// An answered connection is kept until its client closes, or its time is
// up, or it sends beyond what is discarded; the worker's waits meanwhile
// see none of it.
TEST(TConnectionWatch, ALingeringConnectionEndsOnItsClientsCloseItsWaitOrTooMuchData)
{
    struct Case
    {
        const char* name;
        std::size_t sent;  // bytes the client sends after the answer
        bool clientEnds;   // the client then ends its sending side
        int64_t wait;      // microseconds
    };
    const Case cases[] = {
        {"client ends", 0, true, kLong},
        {"client sends a little, then ends", 3000, true, kLong},
        {"client holds on", 0, false, 50 * 1000},
        {"client sends beyond the allowance", 4 * TSocket::DefaultDrainBytes, false, kLong},
    };
    for (const Case& c : cases) {
        Listener listener;
        TConnectionWatch::StopSignal stop;
        TConnectionWatch watch(listener.socket.descriptor(), stop);
        ASSERT_TRUE(watch.valid());
        std::unique_ptr<TSocket> client;
        std::unique_ptr<TSocket> accepted;
        listener.connect(client, accepted);
        watch.linger(std::move(accepted), c.wait);
        EXPECT_EQ(1u, watch.lingering()) << c.name;
        std::thread sender([&] {
            if (c.sent > 0) {
                // Beyond the allowance the connection is closed under the
                // sender: a failed send is expected then.
                const std::string bytes(c.sent, 'x');
                client->send(bytes.data(), bytes.size());
            }
            if (c.clientEnds)
                client->shutdownSending();
        });
        const bool ended = waitUntil([&] {
            EXPECT_EQ(TConnectionWatch::TimedOut, watch.wait(5 * 1000)) << c.name;
            return watch.lingering() == 0;
        });
        sender.join();
        EXPECT_TRUE(ended) << c.name;
        EXPECT_TRUE(ended && seesTheEnd(*client)) << c.name;
    }
}

TEST(TConnectionWatch, AWaitEndsOnAnArrivalOrTheStopSignalOfEveryWatch)
{
    Listener listener;
    TConnectionWatch::StopSignal stop;
    TConnectionWatch first(listener.socket.descriptor(), stop);
    TConnectionWatch second(listener.socket.descriptor(), stop);
    ASSERT_TRUE(first.valid() && second.valid());
    EXPECT_EQ(TConnectionWatch::TimedOut, first.wait(1000));

    // A client still waiting to be accepted, beside one whose answered
    // connection lingers.
    std::unique_ptr<TSocket> answered;
    std::unique_ptr<TSocket> accepted;
    listener.connect(answered, accepted);
    first.linger(std::move(accepted), kLong);
    TSocket waiting("127.0.0.1", listener.socket.boundPort());
    ASSERT_TRUE(waiting.connect());
    EXPECT_EQ(TConnectionWatch::Arrival, first.wait(kLong));
    apr_status_t status = APR_SUCCESS;
    EXPECT_NE(nullptr, listener.socket.acceptOne(status));
    // Taken: none is left for the other watch, and none for the next accept.
    EXPECT_EQ(TConnectionWatch::TimedOut, second.wait(1000));
    EXPECT_EQ(nullptr, listener.socket.acceptOne(status));
    EXPECT_TRUE(APR_STATUS_IS_EAGAIN(status));

    // The signal stays raised for every watch until cleared.
    stop.raise();
    EXPECT_EQ(TConnectionWatch::Stopped, first.wait(kLong));
    EXPECT_EQ(TConnectionWatch::Stopped, second.wait(kLong));
    EXPECT_EQ(TConnectionWatch::Stopped, second.wait(kLong));
    stop.clear();
    EXPECT_EQ(TConnectionWatch::TimedOut, second.wait(1000));
    EXPECT_EQ(1u, first.lingering());
}

// A watch that ends closes what still lingers in it: nothing is left open.
TEST(TConnectionWatch, AnEndedWatchClosesItsLingeringConnections)
{
    Listener listener;
    TConnectionWatch::StopSignal stop;
    std::unique_ptr<TSocket> client;
    {
        TConnectionWatch watch(listener.socket.descriptor(), stop);
        std::unique_ptr<TSocket> accepted;
        listener.connect(client, accepted);
        watch.linger(std::move(accepted), kLong);
    }
    EXPECT_TRUE(seesTheEnd(*client));
}
