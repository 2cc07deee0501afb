#include "base/ttimings.h"

#include <atomic>
#include <cstdlib>

namespace {
const int64_t kSecond = 1000000;

// Unscaled values, in the order of TTimings::Name.
const int64_t kTable[] = {
    kSecond / 2,   // ThreadRestartWait
    kSecond / 2,   // AddinThreadExitWait
    kSecond,       // ThreadPoolIdleWait
    2 * kSecond,   // ThreadPoolWorkerExpiry
    30 * kSecond,  // ThreadPoolCleanupPeriod
    kSecond,       // ThreadPoolStopWaitStep
    kSecond / 500, // ThreadPoolHandoverAfter
    kSecond / 20,  // ThreadPoolWatchPeriod
    kSecond / 1000, // ThreadPoolWatchStep
    10 * kSecond,  // SocketTimeout
    kSecond / 2,   // FirewallConnectRetry
    5 * kSecond,   // FirewallMinReceiveWait
    kSecond,       // FirewallReadableWait
    30 * kSecond,  // HttpConnectTimeout
    60 * kSecond,  // TransferStallTimeout
    kSecond / 5,   // DatabaseBusyWait
    30 * kSecond,  // DatabaseBusyLimit
    5 * kSecond,   // TransportReopenWait
    kSecond / 2,   // ServerOpenCheckStep
    5 * kSecond,   // MemChannelWait
    30 * kSecond,  // TransactionTimeout
    20 * kSecond,  // WatchdogPeriod
    600 * kSecond, // WatchedOperationLimit
    20 * kSecond,  // ServiceTransactionTimeout
    2 * kSecond,   // ServiceRetryStep
    10 * kSecond,  // ServiceRetryMaxWait
    60 * kSecond,  // TaskFsmMaxWait
    100,           // TaskFsmFirstWait
    10 * kSecond,  // HttpRequestReadTimeout
    5 * kSecond,   // MessageReadTimeout
    kSecond,       // JunkMessageLogPeriod
    kSecond,       // PipeWaitStep
    2 * kSecond,   // PipeBusyWait
    2 * kSecond,   // PipeOpenRetryWait
    kSecond,       // IpcConnectionWait
    50 * kSecond,  // TaskbarTransactionTimeout
    1000,          // UserContextStartPause
    30 * kSecond,  // SignOnServiceWait
    20 * kSecond,  // SignOffStateWait
    kSecond,       // SpaceUrlWait
    30 * kSecond,  // AddinStartWait
    60 * kSecond,  // PageRequestTimeout
    15 * kSecond,  // PagePollTimeout
    3 * kSecond,   // PagePollPeriod
    kSecond * 3 / 10, // PagePollSoon
    20 * kSecond,  // PageNoticeLifetime
    2 * kSecond,   // PageProgressPeriod
    2 * kSecond,   // PageLogWait
    kSecond * 3 / 10, // PageSearchPause
    kSecond * 3 / 20, // PagePlacesPause
    kSecond,       // TaskTesterStep
    30 * kSecond,  // UserSearchPagePause
    12 * 3600 * kSecond, // UserSearchRefreshPeriod
    230 * kSecond, // P2PMessageLifetime
    300 * kSecond, // P2PIncomingMessageLifetime
    60 * kSecond, // P2PCntrlAttemptTimeout
    3600 * kSecond, // P2PGetLogsMinInterval
    600 * kSecond, // P2PDeadlockCheckPeriod
    630 * kSecond, // P2PDeadlockLateLimit
    kSecond / 100, // P2PDeadlockStopWaitStep
    3 * kSecond,   // P2PPollsetPollTimeout
    kSecond / 3000, // P2PPollsetPollOnPeriod
    180 * kSecond, // FirewallTestTimeout
    5 * kSecond,   // FirewallTestInitTimeout
    kSecond / 2,   // KeySequenceStep
    3 * kSecond,   // SplashHold
    kSecond / 100, // ExitGoodbyeCheckStep
    kSecond,       // HandoverWaitStep
    kSecond,       // P2PSocketConnectTimeout
    kSecond / 100, // P2PSocketSendRetry
    20 * kSecond,  // P2PBlockingWriteMinDeadline
    kSecond,       // P2PBlockingWritePollStep
    kSecond / 10,  // P2PReadRetryWait
    5 * kSecond,   // P2PMyInfoPeriod
    1200 * kSecond, // P2PPeerAdLifetime
    43200 * kSecond, // P2PPeerAdMaxLifetime
    180 * kSecond, // P2PPeerAdRenewAhead
    30 * kSecond,  // P2PHandshakeTimeout
    10 * kSecond,  // P2PProxyReplyTimeout
    120 * kSecond, // P2PConnectionIdleLimit
    30 * kSecond,  // P2PConnectionSweepPeriod
    kSecond,       // P2PPeerConnectingRetry
    10 * kSecond,  // P2PPeerLeaseRetry
    20 * kSecond,  // P2PPeerNoRouteRetry
    60 * kSecond,  // P2PPeerIdleRetry
    300 * kSecond, // P2PPeerRelayWindow
    1800 * kSecond, // P2PPeerRetirementAge
    7 * kSecond,   // AddinTransactionTimeout
    kSecond,       // AddinAnswerWaitStep
    5 * kSecond,   // AddinPipeReadWait
    600 * kSecond, // P2PPeerAdExpirySkew
    40 * kSecond,  // P2PSearchAttemptInterval
    300 * kSecond, // P2PPeerSweepPeriod
    10 * kSecond,  // P2PCatchAllRetry
    300 * kSecond, // P2PCatchAllHold
    10 * kSecond,  // P2PPendingConnectionRecheck
    kSecond,       // P2PHandshakeLogPeriod
    kSecond / 4,   // P2PAcceptBackOff
    2 * kSecond,   // P2PWelcomedPlaceHold
    kSecond,       // OpenFilesRecountPeriod
    600 * kSecond, // P2PRelayedMessageLifetime
    10 * kSecond,  // P2PReceiptCheckPeriod
    10000,         // StunSendPause
    150000,        // StunAnswerWait
    300 * kSecond, // P2PLeaseFirstGrantCap
    180 * kSecond, // P2PLeaseSweepGrace
    1800 * kSecond, // P2PLeaseRequestedDuration
    180 * kSecond, // P2PLeaseRenewMargin
    20 * kSecond,  // P2PLeaseClientPeriod
    kSecond,       // P2PLeaseCandidateDelay
    1200 * kSecond, // P2PLeaseBackOff
    60 * kSecond,  // P2PRelayClientCheckPeriod
    30 * kSecond,  // P2PRelayServerSweepPeriod
    1800 * kSecond, // P2PRelayMaxLeaseDuration
    kSecond / 20,  // HttpTransferStopCheckStep
    kSecond,       // HttpClientCloseWait
    10 * kSecond,  // HttpWorkerIdleExpiry
    2 * kSecond,   // HeapTrimDelay
    kSecond,       // HttpRefusalLogPeriod
    432000 * kSecond, // P2PBuddyListPurgeAge
    600 * kSecond, // P2PBuddyListTimeSkew
    300 * kSecond, // P2PRdvExpiryPeriod
    10 * kSecond,  // P2PRdvDiscoveryPeriod
    600 * kSecond, // P2PRdvSiblingPeriod
    60 * kSecond,  // P2PRdvRelayQueryPeriod
    600 * kSecond, // P2PSearchBlock
    3600 * kSecond, // P2PBuddySearchBlock
    30 * kSecond,  // P2PHeldMessageWait
    5 * kSecond,   // P2PLocateAtOnceInterval
    1800 * kSecond, // P2PGlsFirstRun
    60 * kSecond,  // P2PGlsPeriod
    1800 * kSecond, // P2PGlsDistributionPeriod
    10 * kSecond,  // P2PConnectionMonitorPeriod
    60 * kSecond,  // P2PAddressCheckPeriod
    300 * kSecond, // P2PNatTestShortInterval
    600 * kSecond, // P2PNatTestLongInterval
    60 * kSecond,  // P2PMemoryDumpPeriod
    kSecond,       // P2PPeerIdReadRetry
    20 * kSecond,  // BuddyGroupMgrFirstRun
    15 * kSecond,  // BuddyGroupMgrPeriod
    600 * kSecond, // BuddyGroupMgrRunLimit
    300 * kSecond, // BuddyGroupDisabledInterval
    30 * kSecond,  // BuddyGroupHelloFirstWait
    60 * kSecond,  // BuddyGroupHelloWait
    kSecond,       // BuddyGroupLeaderFirstWait
    120 * kSecond, // BuddyGroupLeaderPeriod
    120 * kSecond, // BuddyGroupPendingMaxWait
    300 * kSecond, // BuddyGroupFollowerWait
    300 * kSecond, // BuddyGroupHeartbeatSkew
    5 * kSecond,   // AddinCommandTimeout
    20 * kSecond,  // AddinHelloTimeout
    120 * kSecond, // AddinSyncTimeout
    kSecond,       // AddinPresencePollStep
    2 * kSecond,   // AddinHandshakeWait
    20 * kSecond,  // LinkCloseWait
    kSecond,       // AddinTableBusyWait
    kSecond / 20,  // IpcStopCheckStep
    kSecond * 4 / 5, // ServiceNoticeEndWait
};
// One entry per name, in the names' order: a missing one would read as zero.
static_assert(sizeof kTable / sizeof kTable[0] == TTimings::NameCount, "one time per name");

double scaleFromEnvironment()
{
    if (const char* text = std::getenv("ZORBEL_TIME_SCALE")) {
        char* end = nullptr;
        double value = std::strtod(text, &end);
        if (end != text && value > 0)
            return value;
    }
    return 1.0;
}

std::atomic<double>& scaleFactor()
{
    static std::atomic<double> factor{scaleFromEnvironment()};
    return factor;
}
}

int64_t TTimings::get(Name name)
{
    if (name < 0 || name >= NameCount)
        return 0;
    return scaled(kTable[name]);
}

int64_t TTimings::scaled(int64_t microseconds)
{
    if (microseconds <= 0)
        return microseconds;
    const int64_t value = static_cast<int64_t>(static_cast<double>(microseconds) * scale());
    return value < 1 ? 1 : value;
}

int64_t TTimings::unscaled(Name name)
{
    return (name < 0 || name >= NameCount) ? 0 : kTable[name];
}

double TTimings::scale()
{
    return scaleFactor().load();
}

void TTimings::setScale(double factor)
{
    if (factor > 0)
        scaleFactor().store(factor);
}
