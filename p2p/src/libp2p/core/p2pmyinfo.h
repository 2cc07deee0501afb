#pragma once
#include "base/memorypool.h"
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "core/callbackstorageweak.h"
#include "core/hostname.h"
#include "core/myinfochangecallbackinterface.h"
#include "core/p2pgrowingtimecounter.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "core/port.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "services/p2ppeerad.h"

#include <memory>
#include <set>
#include <string>

class P2PPeerCertificate;
class ThreadPool;

// What the library knows of the local peer: its own advertisement (id,
// users, leadership, address, relay role), its certificate and the proxy of
// its outgoing connections. A periodic task publishes the advertisement to
// the observers within a period of a change, and renews it before it
// expires with a lifetime that grows while nothing changes. It is published
// only once it has a peer id, a user id, a host and a port.
class P2PMyInfo : public ThreadPoolCallbackInterface, public CallbackStorageWeak<MyInfoChangeCallbackInterface>
{
public:
    // Posts the periodic task, first due a period from now.
    static std::shared_ptr<P2PMyInfo> Create(const std::shared_ptr<ThreadPool>& threadPool,
                                             const std::shared_ptr<MemoryPool>& memoryPool);
    P2PMyInfo(const std::shared_ptr<ThreadPool>& threadPool, const std::shared_ptr<MemoryPool>& memoryPool);
    P2PMyInfo(const P2PMyInfo&) = delete;
    P2PMyInfo& operator=(const P2PMyInfo&) = delete;

    void SetPeerId(const P2PPeerId& peerId);
    P2PPeerId GetPeerId() const;
    // Whether peerId is this peer's; no copy of the id, as for every message received.
    bool IsMyPeerId(const P2PPeerId& peerId) const;
    // Set once; also a user id of this peer.
    void SetPrimaryUserId(const P2PUserId& userId);
    P2PUserId GetPrimaryUserId() const;
    // An unknown id is not added.
    void AddUserId(const P2PUserId& userId);
    // The primary user id stays (logged assertion).
    void RemoveUserId(const P2PUserId& userId);
    bool HaveUserId(const P2PUserId& userId) const;
    // Replaces userIds with the local users.
    void GetUserIds(std::set<P2PUserId>& userIds) const;

    // Never for a local user.
    void BecomeLeaderFor(const P2PUserId& userId);
    void StopBeingLeaderFor(const P2PUserId& userId);
    bool IsLeaderOf(const P2PUserId& userId) const;

    void SetHostname(const Hostname& hostname);
    Hostname GetHostname() const;
    void SetPort(const Port& port);
    Port GetPort() const;
    // A change only when it names another relay than before.
    void SetRelaySettings(const std::shared_ptr<P2PPeerAd::P2PRelaySettings>& settings);
    void ClearRelaySettings();
    bool HasRelaySettings() const;
    // Unknown when there are none.
    P2PPeerId GetRelayPeerId() const;
    void SetIsRelay(bool isRelay);

    // Installed only when it is valid for the own peer id; the earlier one stays otherwise.
    bool SetPeerCertificate(const char* bytes, size_t length);
    std::shared_ptr<P2PPeerCertificate> GetPeerCertificate() const;

    // A copy of the own advertisement.
    std::shared_ptr<P2PPeerAd> GetPeerAd() const;
    int64_t GetPeerAdExpiry() const;

    // Held for the transport. hostHeader: not 0 when the tunnel request
    // names the host; headerLine: one more header line, or empty.
    void SetProxy(const Hostname& host, const Port& port, int hostHeader, const std::string& headerLine);
    void ClearProxy();
    // False when no proxy is used; else true with its settings.
    bool GetProxy(Hostname& host, Port& port, int& hostHeader, std::string& headerLine) const;

    void MarkChanged();
    void MarkUsersChanged();

    // The periodic task.
    void ThreadPoolCallback() override;

private:
    void _Post();

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    // Weak: the task queued on the pool holds this object.
    std::weak_ptr<ThreadPool> _threadPool;
    std::shared_ptr<MemoryPool> _memoryPool;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::weak_ptr<P2PMyInfo> _self;
    P2PGrowingTimeCounter _adCounter;  // its own lock
    // Guarded by _mutex:
    std::shared_ptr<P2PPeerAd> _peerAd;
    P2PUserId _primaryUserId;
    std::shared_ptr<P2PPeerCertificate> _peerCertificate;
    bool _adChanged = false;
    bool _usersChanged = false;
    bool _useProxy = false;
    Hostname _proxyHost;
    Port _proxyPort;
    int _hostHeader = 0;
    std::string _proxyHeaderLine;
};
