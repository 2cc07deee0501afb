/*
 * Keeps the local peer's own advertisement behind one mutex and hands copies of it to observers
 * from a periodic thread pool task. The setters change the ad and raise one of two flags;
 * ThreadPoolCallback finds the flags on its next pass, stamps a new expiry, clones the ad and
 * calls the observers. Each pass posts the next one, so the chain starts in Create and ends when
 * the pool is gone. Proxy settings and the certificate share the mutex but raise no flag, as they
 * are stored outside the ad.
 */
#include "core/p2pmyinfo.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "services/p2ppeercertificate.h"

// _self must be set before _Post, which locks it to give the task its owner. The constructor could
// not do this, as no shared_ptr to the object exists while it runs.
std::shared_ptr<P2PMyInfo> P2PMyInfo::Create(const std::shared_ptr<ThreadPool>& threadPool,
                                             const std::shared_ptr<MemoryPool>& memoryPool)
{
    auto myInfo = std::make_shared<P2PMyInfo>(threadPool, memoryPool);
    myInfo->_self = myInfo;
    myInfo->_Post();
    return myInfo;
}

P2PMyInfo::P2PMyInfo(const std::shared_ptr<ThreadPool>& threadPool, const std::shared_ptr<MemoryPool>& memoryPool)
    : _counter("P2PMyInfo"),
      _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PMyInfo")),
      _threadPool(threadPool),
      _memoryPool(memoryPool),
      _mutex(std::make_shared<TSMutex>("P2PMyInfoMutex", memoryPool)),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "MyInfo _mutex")),
      _peerAd(std::make_shared<P2PPeerAd>())
{
    // The counter works in microseconds and the ad's expiry in whole seconds, so
    // 1,700,000,000,900,000 becomes 1,700,000,000.
    _peerAd->SetExpiry(_adCounter.GetReadyTime() / APR_USEC_PER_SEC);
}

void P2PMyInfo::_Post()
{
    if (std::shared_ptr<ThreadPool> pool = _threadPool.lock())
        pool->AddTask(
            ThreadPoolTask(127, apr_time_now() + TTimings::get(TTimings::P2PMyInfoPeriod), _self.lock(), nullptr));
}

// The flag goes up even when the id is the same as before. Several calls between two passes end in
// one publication.
void P2PMyInfo::SetPeerId(const P2PPeerId& peerId)
{
    TSMutex::ScopedLock lock(_mutex);
    _peerAd->SetPeerId(peerId);
    _adChanged = true;
}

P2PPeerId P2PMyInfo::GetPeerId() const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerAd->GetPeerId();
}

bool P2PMyInfo::IsMyPeerId(const P2PPeerId& peerId) const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerAd->HasPeerId(peerId);
}

void P2PMyInfo::SetPrimaryUserId(const P2PUserId& userId)
{
    {
        TSMutex::ScopedLock lock(_mutex);
        TASSERT(_logger, _primaryUserId.IsUnknownId());
        _primaryUserId = userId;
    }
    AddUserId(userId);
}

P2PUserId P2PMyInfo::GetPrimaryUserId() const
{
    TSMutex::ScopedLock lock(_mutex);
    return _primaryUserId;
}

void P2PMyInfo::AddUserId(const P2PUserId& userId)
{
    if (userId.IsUnknownId())
        return;
    TSMutex::ScopedLock lock(_mutex);
    // A repeated id leaves _usersChanged alone, so it causes no publication.
    if (_peerAd->HasUserId(userId)) {
        P2PLog(_logger, 3, "Adding user id %s that already exists as a part of my peer ad",
               userId.ToString().c_str());
        return;
    }
    _peerAd->AddUserId(userId);
    _usersChanged = true;
}

void P2PMyInfo::RemoveUserId(const P2PUserId& userId)
{
    TSMutex::ScopedLock lock(_mutex);
    TASSERT(_logger, !(userId==_primaryUserId));
    _peerAd->RemoveUserId(userId);
    _usersChanged = true;
}

bool P2PMyInfo::HaveUserId(const P2PUserId& userId) const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerAd->HasUserId(userId);
}

void P2PMyInfo::GetUserIds(std::set<P2PUserId>& userIds) const
{
    TSMutex::ScopedLock lock(_mutex);
    userIds.clear();
    _peerAd->GetUserIds(userIds);
}

void P2PMyInfo::BecomeLeaderFor(const P2PUserId& userId)
{
    TSMutex::ScopedLock lock(_mutex);
    if (_peerAd->HasUserId(userId)) {
        LOG4CXX_DEBUG(_logger, "Trying to become leader for self, aborting");
        return;
    }
    LOG4CXX_INFO(_logger, "Becoming a leader for " << userId.ToString());
    _peerAd->AddLeaderOf(userId);
    _usersChanged = true;
}

void P2PMyInfo::StopBeingLeaderFor(const P2PUserId& userId)
{
    TSMutex::ScopedLock lock(_mutex);
    // Returning early keeps the flag down, so a call for a user not led here does not restart the
    // expiry counter.
    if (!_peerAd->IsLeaderOf(userId))
        return;
    LOG4CXX_INFO(_logger, "Stop being a leader for " << userId.ToString());
    _peerAd->RemoveLeaderOf(userId);
    _usersChanged = true;
}

bool P2PMyInfo::IsLeaderOf(const P2PUserId& userId) const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerAd->IsLeaderOf(userId);
}

void P2PMyInfo::SetHostname(const Hostname& hostname)
{
    TSMutex::ScopedLock lock(_mutex);
    _peerAd->SetHostname(hostname);
    _adChanged = true;
}

Hostname P2PMyInfo::GetHostname() const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerAd->GetHostname();
}

void P2PMyInfo::SetPort(const Port& port)
{
    TSMutex::ScopedLock lock(_mutex);
    _peerAd->SetPort(port);
    _adChanged = true;
}

Port P2PMyInfo::GetPort() const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerAd->GetPort();
}

void P2PMyInfo::SetRelaySettings(const std::shared_ptr<P2PPeerAd::P2PRelaySettings>& settings)
{
    TSMutex::ScopedLock lock(_mutex);
    std::shared_ptr<P2PPeerAd::P2PRelaySettings> old = _peerAd->GetRelaySettings();
    // A missing value on either side counts as a change and is tested before the two are
    // dereferenced. Equal settings are still stored, but the ad is not published again for them.
    const bool changed = !old || !settings || !(*old == *settings);
    _peerAd->SetRelaySettings(settings);
    if (changed)
        _adChanged = true;
}

void P2PMyInfo::ClearRelaySettings()
{
    TSMutex::ScopedLock lock(_mutex);
    _peerAd->ClearRelaySettings();
    _adChanged = true;
}

bool P2PMyInfo::HasRelaySettings() const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerAd->HasRelaySettings();
}

P2PPeerId P2PMyInfo::GetRelayPeerId() const
{
    TSMutex::ScopedLock lock(_mutex);
    std::shared_ptr<P2PPeerAd::P2PRelaySettings> settings = _peerAd->GetRelaySettings();
    return settings ? settings->GetPeerId() : P2PPeerId();
}

void P2PMyInfo::SetIsRelay(bool isRelay)
{
    TSMutex::ScopedLock lock(_mutex);
    _peerAd->SetIsRelay(isRelay);
    _adChanged = true;
}

bool P2PMyInfo::SetPeerCertificate(const char* bytes, size_t length)
{
    auto certificate = std::make_shared<P2PPeerCertificate>(bytes, length);
    // Read before the lock below, so that verification runs without holding _mutex. SetPeerId has
    // to come first, as the certificate is checked against the id held at this moment.
    const P2PPeerId peerId = GetPeerId();
    if (!certificate->Verify(peerId.ToString())) {
        // Never the certificate's text: it proves this peer's identity.
        LOG4CXX_FATAL(_logger, "The received peer PID " << peerId.ToString() << " certificate is not valid ");
        return false;
    }
    LOG4CXX_INFO(_logger, "Setting new peer certificate");
    TSMutex::ScopedLock lock(_mutex);
    _peerCertificate = certificate;
    return true;
}

std::shared_ptr<P2PPeerCertificate> P2PMyInfo::GetPeerCertificate() const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerCertificate;
}

std::shared_ptr<P2PPeerAd> P2PMyInfo::GetPeerAd() const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerAd->Clone();
}

// P2PPeer compares this value with the one it last announced; a new expiry is what makes it send
// the ad again.
int64_t P2PMyInfo::GetPeerAdExpiry() const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerAd->GetExpiry();
}

void P2PMyInfo::SetProxy(const Hostname& host, const Port& port, int hostHeader, const std::string& headerLine)
{
    TSMutex::ScopedLock lock(_mutex);
    _useProxy = true;
    _proxyHost = host;
    _proxyPort = port;
    _hostHeader = hostHeader;
    _proxyHeaderLine = headerLine;
}

void P2PMyInfo::ClearProxy()
{
    TSMutex::ScopedLock lock(_mutex);
    // The stored host, port and header stay behind, but GetProxy hands them out only while this
    // flag is set.
    _useProxy = false;
}

bool P2PMyInfo::GetProxy(Hostname& host, Port& port, int& hostHeader, std::string& headerLine) const
{
    TSMutex::ScopedLock lock(_mutex);
    if (!_useProxy)
        return false;
    host = _proxyHost;
    port = _proxyPort;
    hostHeader = _hostHeader;
    headerLine = _proxyHeaderLine;
    return true;
}

void P2PMyInfo::MarkChanged()
{
    TSMutex::ScopedLock lock(_mutex);
    _adChanged = true;
}

void P2PMyInfo::MarkUsersChanged()
{
    TSMutex::ScopedLock lock(_mutex);
    _usersChanged = true;
}

void P2PMyInfo::ThreadPoolCallback()
{
    LOG4CXX_TRACE(_logger, "Looking at my peer ad");
    // Due when it expires within the look-ahead; the counter moves on at once.
    const bool due = _adCounter.CheckAndAdvanceAhead(TTimings::get(TTimings::P2PPeerAdRenewAhead));
    std::shared_ptr<P2PPeerAd> published;
    {
        TSMutex::ScopedLock lock(_mutex);
        // An incomplete ad leaves both flags up, so a change made before the port is known is
        // published by the first pass that finds everything set.
        const bool changed = _adChanged || _usersChanged;
        // Not before the listener has its port: every peer refuses an
        // address with port 0, and would not reach this one through it.
        if ((due || changed) && !_peerAd->HasNoUserIds() && !_peerAd->GetPeerId().IsUnknownId() &&
            !_peerAd->GetHostname().GetHost().empty() && _peerAd->GetPort().GetNumber() != 0) {
            // A change starts the counter over before its ready time is read, so the expiry
            // belongs to the restarted interval; a plain renewal uses the interval
            // CheckAndAdvanceAhead has just moved to.
            if (changed)
                _adCounter.Restart();
            _peerAd->SetExpiry(_adCounter.GetReadyTime() / APR_USEC_PER_SEC);
            // Copied and flags cleared under one lock: a setter that comes later raises its flag
            // again and is served by the next pass.
            published = _peerAd->Clone();
            _adChanged = false;
            _usersChanged = false;
        }
    }
    // Observers are called with _mutex released, so they can use this object's getters, and all
    // receive the same copy.
    if (published)
        for (auto it = CreateIterator(); !it->IsDone(); it->Next())
            if (std::shared_ptr<MyInfoChangeCallbackInterface> observer; it->Get(observer))
                observer->OnMyInfoChange(published);
    // Posted last, so the period counts from the end of this pass and a slow observer delays the
    // next one instead of overlapping with it.
    _Post();
}
