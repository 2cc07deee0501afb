#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "services/p2ppeeradsearchkey.h"

#include <apr_time.h>

#include <cstdint>

// One pending search for a user or a peer through the web service: due at
// once, once more an attempt interval (TTimings::P2PSearchAttemptInterval)
// after the first attempt, and done after the second. Times are of the plain
// clock. Not locked: its owner guards its set of requests.
class ExternalSearchRequest
{
public:
    enum Attempt { None = 0, Network = 1, Server = 2 };
    static constexpr int32_t kServerAttempts = 2;
    static constexpr int32_t kNetworkAttempts = 0;

    // The id must be known (logged assertion).
    explicit ExternalSearchRequest(const P2PUserId& userId);
    explicit ExternalSearchRequest(const P2PPeerId& peerId);
    ExternalSearchRequest(const ExternalSearchRequest&) = default;
    virtual ~ExternalSearchRequest() = default;

    P2PUserId GetUserId() const { return _key.GetUserId(); }
    P2PPeerId GetPeerId() const { return _key.GetPeerId(); }
    bool IsByUser() const { return _byUser; }

    bool IsDone() const;
    // The kind of attempt due at now (microseconds): None or Server.
    int32_t NextAttempt() const { return NextAttempt(apr_time_now()); }
    int32_t NextAttempt(int64_t now) const;
    void RecordAttempt(int32_t kind) { RecordAttempt(kind, apr_time_now()); }
    void RecordAttempt(int32_t kind, int64_t now);

    // By user id text, then by peer id text.
    virtual bool operator<(const ExternalSearchRequest& other) const;
    virtual bool operator==(const ExternalSearchRequest& other) const;

private:
    TMemoryCounter _counter;
    P2PPeerAdSearchKey _key;
    int64_t _lastAttemptTime = 0;
    int32_t _lastAttemptKind = None;
    int32_t _networkAttempts = 0;
    int32_t _serverAttempts = 0;
    bool _byUser;
};
