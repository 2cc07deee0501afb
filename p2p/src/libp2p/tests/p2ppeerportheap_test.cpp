// What a stranger's connections cost the heap of the library that takes
// them: a library instance in this process, its places for connections in
// their handshake full, and silent connections from several loopback
// addresses, re-opened as the port closes them, 100,000 times over.
#include "base/ttimings.h"
#include "p2plibraryhost.h"
#include "p2pstrangerchurn.h"
#include "transport/p2phalfopenlimits.h"
#include "transport/tcptransport.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {
const std::string kB(32, 'b');

// Bytes the heap holds in use, mapped blocks included.
long heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

class PeerPortHeapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        // The connections monitor lets go of its entries of those gone at
        // each sweep: a few seconds apart.
        TTimings::setScale(0.1);
        P2PHalfOpenLimits::Set({8, 4});
    }
    void TearDown() override
    {
        P2PHalfOpenLimits::Set(P2PHalfOpenLimits());
        TTimings::setScale(_oldScale);
    }
    // Closes by the port until goal, 16 connections at a time from each of
    // three addresses.
    static void churn(int port, long goal)
    {
        std::atomic<long> closed{0};
        std::vector<std::unique_ptr<P2PStrangerChurn>> strangers;
        for (int n = 0; n < 3; ++n)
            strangers.push_back(std::make_unique<P2PStrangerChurn>(
                P2PStrangerChurn::Kind::Silent, P2PStrangerChurn::addresses(2 + n, 1), port, 16, closed, goal));
        EXPECT_TRUE(waitUntil([&] { return closed >= goal; }, std::chrono::seconds(240)))
            << closed << " of " << goal << " closed by the port";
    }
    double _oldScale = 1;
};
}

TEST_F(PeerPortHeapTest, ConnectionsClosedBeforeTheirHandshakeGiveBackWhatTheyTook)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's, whose heap is measured";
#endif
    P2PLibraryHost b(P2PPeerId(kB), P2PUserId("ub"));
    const int port = b.Listen(0);
    ASSERT_NE(port, 0);
    // Whatever the first ones make once (buckets, pools, the lines' counts).
    churn(port, 5000);
    ASSERT_TRUE(waitUntil([&] { return b.GetTransport()->GetPendingConnectionCount() == 0; },
                          std::chrono::seconds(30)));
    ::malloc_trim(0);
    const long before = heapInUse();

    const long kConnections = 100000;
    const auto start = std::chrono::steady_clock::now();
    churn(port, kConnections);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(waitUntil([&] { return b.GetTransport()->GetPendingConnectionCount() == 0; },
                          std::chrono::seconds(30)));
    // What the last ones hold goes within moments: their entries wait for the
    // next sweep at most.
    const long kBound = 1024 * 1024;
    long after = 0;
    const bool back = waitUntil(
        [&] {
            after = heapInUse();
            return after - before < kBound;
        },
        std::chrono::seconds(20));
    std::printf("heap in use %ld before, %ld after %ld connections (%.0f a second): %+.1f bytes each\n", before, after,
                kConnections, kConnections / seconds, static_cast<double>(after - before) / kConnections);
    EXPECT_TRUE(back) << "the heap grew by " << after - before << " bytes";
}
