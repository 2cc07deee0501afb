#pragma once
#include <cstdint>

// The one place every time-out and period of the program comes from.
//
// Each entry is a named duration in microseconds, multiplied by one
// process-wide scale factor. The factor is 1 unless the environment variable
// ZORBEL_TIME_SCALE holds a positive number (read once, at the first use) or a
// test sets it with setScale; tests scale everything down so that waits of
// seconds take a fraction of that.
//
// A subsystem that needs a new time-out adds an entry to Name and its
// unscaled value to the table in ttimings.cpp, and reads it with get(). Periods
// chosen by a caller at run time (a mailbox time-out, a dump interval) go
// through scaled() so that they follow the same factor.
class TTimings
{
public:
    enum Name {
        ThreadRestartWait,        // a restarting TThread waits for its old thread in steps of this
        AddinThreadExitWait,      // an add-in thread's join logs its wait for the thread's end this often
        ThreadPoolIdleWait,       // an idle pool worker looks at the queue again after this
        ThreadPoolWorkerExpiry,   // an idle worker above the minimum ends after more than this
        ThreadPoolCleanupPeriod,  // unforced clean-up passes of a pool run at most this often
        ThreadPoolStopWaitStep,   // a clean-up pass waits for an ending worker in steps of this
        ThreadPoolHandoverAfter,  // a pool task running the work it found hands its follow-up to the pool once past this
        ThreadPoolWatchPeriod,    // for this long after a follow-up was held, one idle worker watches the held ones
        ThreadPoolWatchStep,      // ... looking at them this often, so that one past its time needs no wake-up
        SocketTimeout,            // a connected TSocket's send/receive/connect time-out
        FirewallConnectRetry,     // the firewall self-test retries a refused connect after this
        FirewallMinReceiveWait,   // ... and waits at least this long for the text to arrive
        FirewallReadableWait,     // ... its receiving side waits this long for readable data
        HttpConnectTimeout,       // connect time-out of downloads and uploads
        TransferStallTimeout,     // a download or upload that moves no byte for this long is given up
        DatabaseBusyWait,         // a statement on a busy database is tried again after this
        DatabaseBusyLimit,        // ... until this has passed; then the busy code is returned
        TransportReopenWait,      // an interface's server thread reopens a failed receiving transport after this
        ServerOpenCheckStep,      // starting an interface waits at most 60 times this for its receiving transport to open
        MemChannelWait,           // a memory transport's receive step waits this long for a message
        TransactionTimeout,       // default time-out of a command client's transaction
        WatchdogPeriod,           // the watchdog checks its registered operations this often
        WatchedOperationLimit,    // a command, transaction or event handling is reported after running this long
        ServiceTransactionTimeout, // a web-service transaction's reply is given up after this
        ServiceRetryStep,         // an expired web-service request waits this times the retry count
        ServiceRetryMaxWait,      // ... but never longer than this before it is sent again
        TaskFsmMaxWait,           // a task state machine looks at its deadline at least this often
        TaskFsmFirstWait,         // ... and first right after its thread starts
        HttpRequestReadTimeout,   // an HTTP server connection must deliver its whole request within this
        MessageReadTimeout,       // a socket receiver waits this long for more bytes of a message (below AddinTransactionTimeout)
        JunkMessageLogPeriod,     // ... and logs the empty or unreadable messages it drops at most once in this, with their count
        PipeWaitStep,             // a pipe receiver looks for an interrupt this often while it waits
        PipeBusyWait,             // a pipe sender waits this long for a busy pipe to become free
        PipeOpenRetryWait,        // a pipe sender tries again once after this when the pipe is missing
        IpcConnectionWait,        // a pipe-plus-socket exchange waits this long for the data connection
        TaskbarTransactionTimeout, // a notification to the desktop shell holds the queue at most this long
        UserContextStartPause,    // a user context waits this long between its modules and its state machine
        SignOnServiceWait,        // a sign-on with a new password waits this long for the service's verdict
        SignOffStateWait,         // a sign-off waits this long for the machine to leave its state before the account goes
        SpaceUrlWait,             // a space creation looks for the service's answer this often (10 times)
        AddinStartWait,           // a page command waits this long for the mail client's add-in to come up
        PageRequestTimeout,       // a page gives up a request to the program after this (told to it by "/PageSettings")
        PagePollTimeout,          // ... and a change poll after this, and says the lists may be out of date
        PagePollPeriod,           // ... polls for changes this often
        PagePollSoon,             // ... and this soon when an action waits for its changes or more are due
        PageNoticeLifetime,       // ... shows a notice of an action at most this long
        PageProgressPeriod,       // ... looks at the progress of a calendar's load this often
        PageLogWait,              // ... holds its next log line back at most this long behind a slow one
        PageSearchPause,          // ... searches the contacts this long after the last change of the words
        PagePlacesPause,          // ... in the test mode tells where its controls lie this long after a change
    TaskTesterStep,           // the task tester looks at the account again after this
        UserSearchPagePause,      // the user search hands on its next page of contacts after this
        UserSearchRefreshPeriod,  // ... and, past the last contact, looks again after this
        P2PMessageLifetime,       // a peer message, and each copy of it, expires this long after it was made
        P2PIncomingMessageLifetime, // a received peer message waits this long to be processed
        P2PCntrlAttemptTimeout,   // a control-plane request waits this long for its answer before each re-send
        P2PGetLogsMinInterval,    // a peer's request for the log files is taken at most once in this
        P2PDeadlockCheckPeriod,   // the deadlock detector posts its probe and checks the last one this often
        P2PDeadlockLateLimit,     // ... and a check later than this after the last one is taken for a sleep
        P2PDeadlockStopWaitStep,  // stopping the detector looks for its ended thread this often
        P2PPollsetPollTimeout,    // a socket pollset bucket's poll returns after this at the latest
        P2PPollsetPollOnPeriod,   // ... and after a peer's message it looks without sleeping for this long first
        FirewallTestTimeout,      // the shell's start-up firewall self-test gives up after this
        FirewallTestInitTimeout,  // ... and after this when started with "/init"
        KeySequenceStep,          // each key of the window's hidden key sequence must follow within this
        SplashHold,               // the splash stays up this long at the window's first showing
        ExitGoodbyeCheckStep,     // the exit, waiting for the add-in's goodbye, looks this often whether the add-in is gone
        HandoverWaitStep,         // the single-instance socket reads a peer's request within this
        P2PSocketConnectTimeout,  // a peer socket's connect gives up after this
        P2PSocketSendRetry,       // a peer socket whose write would block tries again after this
        P2PBlockingWriteMinDeadline, // a peer socket's blocking write may take at least this long
        P2PBlockingWritePollStep, // ... and waits for room to write in steps of this
        P2PReadRetryWait,         // a blocking read that found no next byte tries once more after this
        P2PMyInfoPeriod,          // the local identity looks at its advertisement this often
        P2PPeerAdLifetime,        // a new or changed own advertisement lives this long
        P2PPeerAdMaxLifetime,     // ... and a renewed one, growing by half each time, at most this long
        P2PPeerAdRenewAhead,      // the own advertisement is renewed this long before it expires
        P2PHandshakeTimeout,      // a peer connection must finish its welcome handshake within this of its last activity
        P2PProxyReplyTimeout,     // a proxy must answer the tunnel request within this
        P2PConnectionIdleLimit,   // a peer connection idle this long is dropped by the next sweep
        P2PConnectionSweepPeriod, // the connections monitor sweeps this often
        P2PPeerConnectingRetry,   // a peer's send task looks again after this while its connection is being made
        P2PPeerLeaseRetry,        // ... after this while the peer holds a relay lease here and has no connection
        P2PPeerNoRouteRetry,      // ... after this while it has neither connection nor advertisement
        P2PPeerIdleRetry,         // ... after this when a run sent nothing and messages wait
        P2PPeerRelayWindow,       // after the first relayed message a peer uses only the relay for this long
        P2PPeerRetirementAge,     // a peer without connection, valid advertisement or activity for this long is retired
        AddinTransactionTimeout,  // the add-in's request to the runtime is given up after this
        AddinAnswerWaitStep,      // a caller waiting for the runtime's answer looks again this often
        AddinPipeReadWait,        // the add-in reads the port named on its pipe within this
        P2PPeerAdExpirySkew,      // a received advertisement may expire this much beyond the longest lifetime
        P2PSearchAttemptInterval, // a search for a peer or user through the service is repeated at most this often
        P2PPeerSweepPeriod,       // the peer manager looks for peers to retire this often
        P2PCatchAllRetry,         // an outgoing peer message that found no peer is tried again after this
        P2PCatchAllHold,          // ... until this has passed, unless its sender gave a time of its own
        P2PPendingConnectionRecheck, // accepted connections still in their handshake are looked at again after this
        P2PHandshakeLogPeriod,    // a peer-port line an outsider can cause per connection is logged at most once in this
        P2PAcceptBackOff,         // the peer port accepts nothing for this long once the process is short of files
        P2PWelcomedPlaceHold,     // an accepted connection seen talking in its handshake (its welcome, bytes waiting) counts as talking this long
        OpenFilesRecountPeriod,   // far from its limit the peer port counts the process's files again after this
        P2PRelayedMessageLifetime, // a message passed on for a relay client of this peer expires this long after
        P2PReceiptCheckPeriod,    // the delivery receipts look for tracked messages past their deadline this often
        StunSendPause,            // a STUN test pauses this long after each request it sends
        StunAnswerWait,           // ... and waits this long for answers before it sends the unanswered ones again
        P2PLeaseFirstGrantCap,    // a lease server grants a new lease for at most this long
        P2PLeaseSweepGrace,       // ... and keeps an ended lease, still renewable, this long before removing it
        P2PLeaseRequestedDuration, // a lease client asks for leases this long, and believes no longer end
        P2PLeaseRenewMargin,      // ... renews its lease once less than this remains
        P2PLeaseClientPeriod,     // ... looks at its lease this often
        P2PLeaseCandidateDelay,   // ... asks a newly offered lease server after this
        P2PLeaseBackOff,          // ... does not ask a server again for this long after asking it
        P2PRelayClientCheckPeriod, // a relay client looks at its connection to its relay server this often
        P2PRelayServerSweepPeriod, // a relay server removes leases past their grace this often
        P2PRelayMaxLeaseDuration, // a relay server renews a lease for at most this long
        HttpTransferStopCheckStep, // an HTTP transfer looks this often whether its caller's work was asked to stop
        HttpClientCloseWait,      // the local HTTP server waits this long for a client to close after its answer
        HttpWorkerIdleExpiry,     // a worker of the local HTTP server ends after this long without a connection
        HeapTrimDelay,            // the heap's free pages go back once nothing left any amid it (a large answer, a flood of peer connections) for this long
        HttpRefusalLogPeriod,     // ... and logs the connections it refuses at most once in this, with their count
        P2PBuddyListPurgeAge,     // removal markers and received lists' entries unchanged this long leave the buddy-list table
        P2PBuddyListTimeSkew,     // a received list's entry may claim a change this far past the corrected now
        P2PRdvExpiryPeriod,       // the rendezvous service clears expired advertisements this often
        P2PRdvDiscoveryPeriod,    // ... sends the due searches to the central service in one request this often
        P2PRdvSiblingPeriod,      // ... searches for the other peers of the local users this often
        P2PRdvRelayQueryPeriod,   // ... asks the central service for relay servers at most this often
        P2PSearchBlock,           // an id searched for through the service is not searched for again within this
        P2PBuddySearchBlock,      // ... a buddy's: once within this, for as long as its list holds it
        P2PHeldMessageWait,       // a received message of a user not placed at its peer waits this long to be placed
        P2PLocateAtOnceInterval,  // ... while that peer is asked of the service at once, then at most this often
        P2PGlsFirstRun,           // the global list service first looks at its lists this long after its start
        P2PGlsPeriod,             // ... then again this long after each look
        P2PGlsDistributionPeriod, // ... and sends the local users' lists to their groups this often
        P2PConnectionMonitorPeriod, // the connection monitor looks at the connection, address and NAT this often
        P2PAddressCheckPeriod,    // ... finds the current address at most this often
        P2PNatTestShortInterval,  // ... tests the NAT type this often while no usable type is known
        P2PNatTestLongInterval,   // ... and this often once one is
        P2PMemoryDumpPeriod,      // the peer library's memory profiler logs its counts this often
        P2PPeerIdReadRetry,       // a peer id that could not be read from "cfg" is read again after this
        BuddyGroupMgrFirstRun,    // a user's buddy-group manager first looks at its groups this long after it is made
        BuddyGroupMgrPeriod,      // ... then again this long after each look
        BuddyGroupMgrRunLimit,    // ... and a look running longer than this is reported by the watchdog
        BuddyGroupDisabledInterval, // a disabled buddy group renews its deadline this often
        BuddyGroupHelloFirstWait, // a joining buddy group says hello after this
        BuddyGroupHelloWait,      // ... and takes the lead this long after its hello unless a leader answered
        BuddyGroupLeaderFirstWait, // a new leader sends its first heartbeat after this
        BuddyGroupLeaderPeriod,   // ... and then one this often
        BuddyGroupPendingMaxWait, // a follower that lost its leader waits a random time below this before it leads
        BuddyGroupFollowerWait,   // a follower hearing no winning heartbeat for this long looks for a new leader
        BuddyGroupHeartbeatSkew,  // a heartbeat's data time counts at most this far past the corrected now
        AddinCommandTimeout,      // the runtime's command to the add-in is given up after this
        AddinHelloTimeout,        // ... its hello after this
        AddinSyncTimeout,         // ... and its synchronisation request after this
        AddinPresencePollStep,    // a wait for the add-in looks for its presence lock this often
        AddinHandshakeWait,       // the runtime answers the add-in's handshake and greets it after this
        LinkCloseWait,            // a TCP sender of the add-in's links waits this long for the receiver to close after its message
        AddinTableBusyWait,       // the add-in waits this long for a busy contents table of the mail client
        IpcStopCheckStep,         // a pipe-plus-socket sender waiting for its data connection looks this often whether to stop
        ServiceNoticeEndWait,     // the web-service client's end waits this long for its notices under way (the peer's shutdown)
        NameCount
    };

    // The scaled duration in microseconds (never below 1 for a positive entry).
    static int64_t get(Name name);
    // A caller's own duration in microseconds, scaled the same way (0 stays 0).
    static int64_t scaled(int64_t microseconds);
    // The unscaled duration of an entry.
    static int64_t unscaled(Name name);

    static double scale();
    // Values not above 0 are ignored.
    static void setScale(double factor);
};
