/*
 * Holds the contents of one advertisement, with its two id sets made on first use and a missing
 * set read as an empty one. Both sets share the helpers Add and Copy, so they follow the same
 * rules. Validity is not stored but worked out at each call from the expiry and the corrected
 * clock.
 */
#include "services/p2ppeerad.h"

#include "base/ttimestamp.h"

P2PPeerAd::P2PPeerAd() : _counter("P2PPeerAd") {}

// Takes the owning pointer by reference so that the first insertion can create the set. Unknown
// ids are dropped before that, so they never cause an empty set to be made.
void P2PPeerAd::Add(std::shared_ptr<IdSet>& set, const P2PUserId& userId)
{
    if (userId.IsUnknownId())
        return;
    if (!set)
        set = std::make_shared<IdSet>();
    set->Insert(userId);
}

// A set never made stays null and an emptied one is copied as empty, so GetUserIds treats its
// caller's set alike on original and clone.
std::shared_ptr<P2PPeerAd::IdSet> P2PPeerAd::Copy(const std::shared_ptr<IdSet>& set)
{
    if (!set)
        return nullptr;
    std::set<P2PUserId> ids;
    set->CopyTo(ids);
    auto copy = std::make_shared<IdSet>();
    for (const P2PUserId& id : ids)
        copy->Insert(id);
    return copy;
}

void P2PPeerAd::AddUserId(const P2PUserId& userId)
{
    Add(_userIds, userId);
}

void P2PPeerAd::RemoveUserId(const P2PUserId& userId)
{
    if (_userIds)
        _userIds->Erase(userId);
}

bool P2PPeerAd::HasUserId(const P2PUserId& userId) const
{
    return _userIds && _userIds->Contains(userId);
}

void P2PPeerAd::GetUserIds(std::set<P2PUserId>& userIds) const
{
    if (_userIds)
        _userIds->CopyTo(userIds);
}

bool P2PPeerAd::HasNoUserIds() const
{
    return !_userIds || _userIds->Empty();
}

void P2PPeerAd::ClearUserIds()
{
    if (_userIds)
        _userIds->Clear();
}

void P2PPeerAd::AddLeaderOf(const P2PUserId& userId)
{
    Add(_leaderOf, userId);
}

void P2PPeerAd::RemoveLeaderOf(const P2PUserId& userId)
{
    if (_leaderOf)
        _leaderOf->Erase(userId);
}

bool P2PPeerAd::IsLeaderOf(const P2PUserId& userId) const
{
    return _leaderOf && _leaderOf->Contains(userId);
}

void P2PPeerAd::GetLeaderOf(std::set<P2PUserId>& userIds) const
{
    if (_leaderOf)
        _leaderOf->CopyTo(userIds);
}

void P2PPeerAd::SetRelaySettings(const std::shared_ptr<P2PRelaySettings>& settings)
{
    // Null clears the settings.
    _relaySettings = settings ? settings->Clone() : nullptr;
}

void P2PPeerAd::SetRelaySettings(const P2PPeerId& relayPeerId)
{
    _relaySettings = std::make_shared<P2PRelaySettings>(relayPeerId);
}

bool P2PPeerAd::IsValid() const
{
    // With an expiry of 1000 it holds at 999 and ends at 1000; the initial expiry of 0 leaves a
    // new advertisement invalid until SetExpiry.
    return TTimestamp::correctedNow().getSeconds() < _expiry;
}

// Copies field by field because the copy constructor is deleted; a field added to the class must
// be added here too, or clones lose it.
std::shared_ptr<P2PPeerAd> P2PPeerAd::Clone() const
{
    auto copy = std::make_shared<P2PPeerAd>();
    copy->_userIds = Copy(_userIds);
    copy->_leaderOf = Copy(_leaderOf);
    copy->_peerId = _peerId;
    copy->_hostname = _hostname;
    copy->_port = _port;
    copy->_expiry = _expiry;
    copy->_isRelay = _isRelay;
    if (_relaySettings)
        copy->_relaySettings = _relaySettings->Clone();
    return copy;
}
