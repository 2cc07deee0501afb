#pragma once
#include "transport/p2pstunaddress.h"

#include "base/tmemorycounter.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "stun/stunnattest.h"

#include <atomic>
#include <memory>
#include <mutex>

// Tests the NAT type against the servers of the STUN server list and keeps
// the outcome and the mapped (public) address the server saw. One per
// connection monitor, which asks it from its own task.
class P2PStunClient
{
public:
    P2PStunClient();
    P2PStunClient(const P2PStunClient&) = delete;
    P2PStunClient& operator=(const P2PStunClient&) = delete;

    // Tries the servers in list order from localPort (0: a random port per
    // server) until one gives a usable type; blocks about a second for each
    // server that does not answer. An empty list gives StunTypeUnknown at once.
    StunNatType DetectNatType(const Port& localPort, bool verbose);
    StunNatType DetectNatType(bool verbose);

    StunNatType GetNatType() const { return static_cast<StunNatType>(_natType.load()); }
    bool HasUsableNatType() const;
    bool IsOpen() const { return GetNatType() == StunTypeOpen; }
    P2PStunAddress GetStunAddress() const;
    // The mapped address stays.
    void ResetNatType() { _natType = StunTypeNotTested; }

private:
    // Logs the outcome; whether it ends the run.
    bool TakeOutcome(StunNatType outcome, StunNatType& result);

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    std::atomic<int> _natType{StunTypeNotTested};
    mutable std::mutex _addressMutex;  // guards _stunAddress, read while a run may write it
    P2PStunAddress _stunAddress;
    // Held for a whole run: the STUN client's process-wide state allows one at a time.
    std::shared_ptr<TSMutex> _mutex;
};
