/*
 * Decides when a search is due and when it has run out: the owner asks NextAttempt, makes the
 * attempt, then reports it through RecordAttempt, whose time and counters steer the next answer.
 */
#include "services/externalsearchrequest.h"

#include "base/ttimings.h"
#include "log/tassert.h"

namespace {
const TLoggerPtr& searchLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.P2P.ServiceLayer.ExternalSearchRequest");
    return logger;
}
}

ExternalSearchRequest::ExternalSearchRequest(const P2PUserId& userId)
    : _counter("ExternalSearchRequest"), _key(userId), _byUser(true)
{
    TASSERT(searchLogger(), !userId.IsUnknownId());
}

ExternalSearchRequest::ExternalSearchRequest(const P2PPeerId& peerId)
    : _counter("ExternalSearchRequest"), _key(peerId), _byUser(false)
{
    TASSERT(searchLogger(), !peerId.IsUnknownId());
}

bool ExternalSearchRequest::IsDone() const
{
    // With kNetworkAttempts at 0 the second test holds from the start, so two recorded Server
    // attempts finish the request.
    return _serverAttempts >= kServerAttempts && _networkAttempts >= kNetworkAttempts;
}

int32_t ExternalSearchRequest::NextAttempt(int64_t now) const
{
    // _lastAttemptTime starts at 0, so a new request is due at once; later ones fall due at
    // exactly the last time plus the interval.
    if (now < _lastAttemptTime + TTimings::get(TTimings::P2PSearchAttemptInterval))
        return None;
    return _serverAttempts < kServerAttempts ? Server : None;
}

void ExternalSearchRequest::RecordAttempt(int32_t kind, int64_t now)
{
    // Any kind restarts the interval, even one that moves neither counter.
    _lastAttemptTime = now;
    _lastAttemptKind = kind;
    if (kind == Server)
        ++_serverAttempts;
    else if (kind == Network)
        ++_networkAttempts;
}

bool ExternalSearchRequest::operator<(const ExternalSearchRequest& other) const
{
    const std::string user = GetUserId().ToString();
    const std::string otherUser = other.GetUserId().ToString();
    if (user != otherUser)
        return user < otherUser;
    return GetPeerId().ToString() < other.GetPeerId().ToString();
}

bool ExternalSearchRequest::operator==(const ExternalSearchRequest& other) const
{
    return _key == other._key;
}
