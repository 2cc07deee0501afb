/*
 * Keeps one lease alive through a chain of runs on the thread pool. Start queues the first run,
 * answers and new candidates queue extra ones, and a run that ends with none queued plans the next
 * after a period. Late in a run one candidate is asked, or the observers are told to look for
 * servers. _mutex guards the lease, the table of asked servers and the run count, and is released
 * before observers are called; _periodicThreadMutex keeps runs from overlapping.
 */
#include "services/p2pleaseclient.h"

#include "base/threadpool.h"
#include "base/tlockguard.h"
#include "base/ttimestamp.h"
#include "core/p2pmessage.h"
#include "core/tdeadlockdetectormanager.h"
#include "services/p2pleaserequest.h"
#include "services/p2pleaseresponse.h"

namespace {
const int kTaskPriority = 127;
}

std::shared_ptr<P2PLeaseClient> P2PLeaseClient::Create(const std::shared_ptr<ThreadPool>& threadPool,
                                                       const P2PGenericId& ownId,
                                                       std::shared_ptr<P2PLeaseClock> clock)
{
    if (!clock)
        clock = std::make_shared<P2PLeaseClock>();
    std::shared_ptr<P2PLeaseClient> client(new P2PLeaseClient(threadPool, ownId, clock));
    // The constructor has no shared pointer to itself to offer, so _self is set here; without it
    // _Schedule would queue nothing.
    client->_self = client;
    return client;
}

P2PLeaseClient::P2PLeaseClient(const std::shared_ptr<ThreadPool>& threadPool, const P2PGenericId& ownId,
                               std::shared_ptr<P2PLeaseClock> clock)
    : _counter("P2PLeaseClient"),
      _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PLeaseClient")),
      _ownId(ownId),
      _threadPool(threadPool),
      _clock(std::move(clock)),
      _periodicDeadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(
          &_periodicThreadMutex, "Lease client _periodicThreadMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(&_mutex, "Lease client _mutex"))
{
}

void P2PLeaseClient::Start()
{
    LOG4CXX_INFO(_logger, "Starting");
    TLockGuard guard(_mutex);
    _running = true;
    _requestOutstanding = false;
    _asked.clear();
    _lease.Reset();
    // _pendingRuns counts queued runs and must move with each _Schedule: a queued run left
    // uncounted would let a finishing one see 0 and start a second periodic chain.
    _pendingRuns = 1;
    _Schedule(0);
}

// Under _mutex too: a run may be reading the same state meanwhile.
void P2PLeaseClient::Stop()
{
    TLockGuard guard(_mutex);
    _running = false;
    _threadPool->RemoveTasks(this);
    _pendingRuns = 0;
    _asked.clear();
    _lease.Reset();
    _requestOutstanding = false;
}

void P2PLeaseClient::AddLeaseServer(const std::shared_ptr<P2PLeasePlayer>& party)
{
    if (!party)
        return;
    TLockGuard guard(_mutex);
    if (!_MayAsk(*party))
        return;
    _candidates.PushFront(party);
    // One further run at most is queued here: with the periodic run counted as 1, a first
    // candidate makes it 2 and those that follow share that run.
    if (_pendingRuns <= 1) {
        ++_pendingRuns;
        _Schedule(TTimings::get(TTimings::P2PLeaseCandidateDelay));
    }
}

void P2PLeaseClient::OnIncomingMessage(const std::shared_ptr<P2PMessage>& message)
{
    if (!message)
        return;
    _received.Push(message);
    TLockGuard guard(_mutex);
    ++_pendingRuns;
    _Schedule(0);
}

void P2PLeaseClient::ThreadPoolCallback()
{
    TLockGuard run(_periodicThreadMutex);
    {
        TLockGuard guard(_mutex);
        // Stop may have zeroed the count while this run waited for the lock, so it must not go
        // below 0.
        if (_pendingRuns > 0)
            --_pendingRuns;
        if (!_running)
            return;
    }
    _DropExpiredLease();
    _ProcessResponses();
    // Comes after the answers, because an answer from a server no longer in _asked is ignored.
    _PurgeAsked();

    bool ask = false;
    std::shared_ptr<P2PLeasePlayer> chosen;
    {
        TLockGuard guard(_mutex);
        if (!_running)
            return;
        const apr_time_t now = _clock->CorrectedNow();
        const apr_time_t margin = TTimings::get(TTimings::P2PLeaseRenewMargin);
        // Renewal starts before the end. With an end at 1000 s and a margin of 60 s, nothing
        // happens at 940, since 940 is not less than 940, and renewal begins at 941.
        if (!_lease.IsValid(now) || _lease.GetValidUntil() - margin < now) {
            ask = true;
            // From here on the lease is being renewed, or gone.
            _lease.ClearValidUntil();
            // The current server goes to the front, once: the flag stays set until a grant is
            // taken or the client starts or stops. Its own grant removed it from _asked, so
            // back-off does not hold it up.
            if (!_requestOutstanding && _lease.GetParty()) {
                _candidates.PushFront(_lease.GetParty());
                _requestOutstanding = true;
            }
            std::shared_ptr<P2PLeasePlayer> candidate;
            while (!chosen && _candidates.TryPopFront(candidate)) {
                // A candidate in back-off is thrown away, not put back; it can return through
                // AddLeaseServer.
                if (!_MayAsk(*candidate))
                    continue;
                _MarkAsked(*candidate);
                chosen = candidate;
            }
        }
    }
    if (ask) {
        {
            TLockGuard guard(_mutex);
            // Stop may have come since the choice was made; then nothing is sent.
            if (!_running)
                return;
        }
        if (chosen) {
            auto request = std::make_shared<P2PMessage>(false);
            request->Destination().SetPeerId(chosen->GetPeerId());
            P2PLeaseRequest record;
            record._requestorId = _ownId.ToString();
            record._duration.set(P2PLeaseClock::Seconds(TTimings::P2PLeaseRequestedDuration));
            record.AddTo(*request);
            for (auto it = CreateIterator(); !it->IsDone(); it->Next())
                if (std::shared_ptr<LeaseClientCallbackInterface> observer; it->Get(observer))
                    observer->SendLeaseRequest(request);
        } else {
            for (auto it = CreateIterator(); !it->IsDone(); it->Next())
                if (std::shared_ptr<LeaseClientCallbackInterface> observer; it->Get(observer))
                    observer->FindLeaseServers();
        }
    }
    TLockGuard guard(_mutex);
    // A run that Stop overtook leaves no successor behind.
    if (_running && _pendingRuns == 0) {
        _pendingRuns = 1;
        _Schedule(TTimings::get(TTimings::P2PLeaseClientPeriod));
    }
}

// The reset also clears the party, so later runs return early and the observers hear of one loss
// once.
void P2PLeaseClient::_DropExpiredLease()
{
    {
        TLockGuard guard(_mutex);
        if (!_lease.GetParty() || _lease.IsValid(_clock->CorrectedNow()))
            return;
        _lease.Reset();
    }
    _NotifyLeaseChanged(false);
}

void P2PLeaseClient::_ProcessResponses()
{
    std::shared_ptr<P2PMessage> message;
    while (_received.TryPop(message))
        _ProcessResponse(*message);
}

void P2PLeaseClient::_ProcessResponse(const P2PMessage& message)
{
    P2PLeaseResponse record;
    if (!record.ReadFrom(message))
        return;
    const P2PPeerId source = message.Source().GetPeerId();
    const P2PLeasePlayer party(P2PGenericId(record._responderId.get()), source);
    const std::string from = " from PID: " + source.ToString();
    switch (record._responseType.get()) {
    case P2PLeaseResponse::Granted:
    case P2PLeaseResponse::Renewed: {
        const apr_time_t now = _clock->CorrectedNow();
        // Widened before multiplying: 1,700,000,000 s becomes 1.7e15 microseconds, far beyond 32
        // bits.
        apr_time_t validUntil = static_cast<apr_time_t>(record._validUntil.get()) * APR_USEC_PER_SEC;
        if (validUntil <= now)
            return;
        {
            TLockGuard guard(_mutex);
            if (!_WasAsked(party)) {
                LOG4CXX_DEBUG(_logger, "Ignoring lease" << from << ", a server not asked");
                return;
            }
            // The term is counted from now: with 600 s asked for and the clock at 1000, an end of
            // 1700 is cut back to 1600.
            const apr_time_t longest = now + TTimings::get(TTimings::P2PLeaseRequestedDuration);
            if (validUntil > longest) {
                LOG4CXX_DEBUG(_logger, "Lease" << from << " ends later than asked for, cut back");
                validUntil = longest;
            }
            // Several servers can be asked before one answers. A grant from another peer does not
            // replace a valid lease; that server is kept as the last candidate.
            if (_lease.IsValid(now) && _lease.GetParty()->GetPeerId() != source) {
                _candidates.PushBack(std::make_shared<P2PLeasePlayer>(party));
                LOG4CXX_DEBUG(_logger, "Received new lease but already have a lease, ignoring");
            } else {
                _lease.Set(std::make_shared<P2PLeasePlayer>(party), validUntil);
                _requestOutstanding = false;
                // Frees the server for renewal without waiting out the back-off; a second grant to
                // the same request is then ignored as not asked for.
                _asked.erase(party);
                LOG4CXX_INFO(_logger, "Received new or updated lease");
            }
        }
        _NotifyLeaseChanged(true);
        return;
    }
    case P2PLeaseResponse::Cancelled: {
        LOG4CXX_INFO(_logger, "Received request to cancel lease");
        TLockGuard guard(_mutex);
        const std::shared_ptr<P2PLeasePlayer> current = _lease.GetParty();
        // IsValid comes first because it implies a party, so current can be dereferenced. The
        // party is kept, so the same run can go on to ask it again.
        if (_lease.IsValid(_clock->CorrectedNow()) && *current == party && current->GetPeerId() == source) {
            _lease.ClearValidUntil();
            LOG4CXX_DEBUG(_logger, "Marking current lease as not valid");
        } else {
            LOG4CXX_DEBUG(_logger, "Ignoring lease cancellation" << from << ", not the current lease server");
        }
        return;
    }
    case P2PLeaseResponse::Refused: {
        LOG4CXX_INFO(_logger, "Received lease deny request");
        TLockGuard guard(_mutex);
        if (_WasAsked(party))
            _MarkAsked(party);
        else
            LOG4CXX_DEBUG(_logger, "Ignoring lease refusal" << from << ", a server not asked");
        return;
    }
    default:
        return;
    }
}

void P2PLeaseClient::_PurgeAsked()
{
    TLockGuard guard(_mutex);
    // Uses the same strict comparison as _MayAsk: with a back-off of 300 s, a server asked at 1000
    // is kept at 1300 and dropped at 1301.
    const apr_time_t since = _clock->LocalNow() - TTimings::get(TTimings::P2PLeaseBackOff);
    for (auto it = _asked.begin(); it != _asked.end();)
        it = it->second < since ? _asked.erase(it) : std::next(it);
}

bool P2PLeaseClient::_MayAsk(const P2PLeasePlayer& party) const
{
    auto found = _asked.find(party);
    return found == _asked.end() || found->second < _clock->LocalNow() - TTimings::get(TTimings::P2PLeaseBackOff);
}

void P2PLeaseClient::_MarkAsked(const P2PLeasePlayer& party)
{
    _asked.emplace(party, _clock->LocalNow());
}

// An answer counts only from the peer it names, and only when that peer was asked.
bool P2PLeaseClient::_WasAsked(const P2PLeasePlayer& party) const
{
    if (party.IsUnknownId() || party != party.GetPeerId())
        return false;
    // The lookup goes by the lease id alone, so the peer id stored when the server was asked is
    // compared as well.
    auto found = _asked.find(party);
    return found != _asked.end() && found->first.GetPeerId() == party.GetPeerId();
}

void P2PLeaseClient::_Schedule(apr_time_t delay)
{
    // _self is weak so that the client does not own itself; once its last owner is gone no run is
    // queued.
    if (std::shared_ptr<P2PLeaseClient> self = _self.lock())
        _threadPool->AddTask(ThreadPoolTask(kTaskPriority, _clock->LocalNow() + delay, self, nullptr));
}

void P2PLeaseClient::_NotifyLeaseChanged(bool held)
{
    for (auto it = CreateIterator(); !it->IsDone(); it->Next())
        if (std::shared_ptr<LeaseClientCallbackInterface> observer; it->Get(observer))
            observer->OnLeaseChanged(held);
}

bool P2PLeaseClient::HasValidLease()
{
    TLockGuard guard(_mutex);
    return _lease.IsValid(_clock->CorrectedNow());
}

bool P2PLeaseClient::GetLeaseServer(P2PLeasePlayer& party)
{
    TLockGuard guard(_mutex);
    if (!_lease.IsValid(_clock->CorrectedNow()))
        return false;
    party = *_lease.GetParty();
    return true;
}

bool P2PLeaseClient::GetLeaseServerPeerId(P2PPeerId& peerId)
{
    TLockGuard guard(_mutex);
    if (!_lease.IsValid(_clock->CorrectedNow()))
        return false;
    peerId = _lease.GetParty()->GetPeerId();
    return true;
}

void P2PLeaseClient::InvalidateLease()
{
    TLockGuard guard(_mutex);
    LOG4CXX_DEBUG(_logger, "Asked to invalidate current lease");
    // Queues no run: the getters see the lease as invalid at once, but the observers hear of it at
    // the next run.
    _lease.ClearValidUntil();
}

std::string P2PLeaseClient::GetStatus()
{
    TLockGuard guard(_mutex);
    if (!_lease.IsValid(_clock->CorrectedNow()))
        return "no valid leases\n";
    return "valid lease to " + _lease.GetParty()->GetPeerId().ToString() + " expiry " +
           TTimestamp(_lease.GetValidUntil()).toString(TTimestamp::RFC822) + "\n";
}
