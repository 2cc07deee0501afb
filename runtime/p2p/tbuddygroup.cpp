#include "p2p/tbuddygroup.h"

#include "p2p/tfreebusyfile.h"

#include <algorithm>

TBuddyGroup::TBuddyGroup(const std::string& localUserId, const std::string& ownId, const TPipeNameCache& groupUser)
    : _localUserId(localUserId), _ownId(ownId), _groupUser(groupUser)
{
}

TBuddyGroup::~TBuddyGroup() = default;

void TBuddyGroup::start() {}

void TBuddyGroup::stop() {}

void TBuddyGroup::addMember(const std::string& zorbelId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (std::find(_members.begin(), _members.end(), zorbelId) == _members.end())
        _members.push_back(zorbelId);
}

void TBuddyGroup::removeMember(const std::string& zorbelId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _members.erase(std::remove(_members.begin(), _members.end(), zorbelId), _members.end());
}

bool TBuddyGroup::hasMember(const std::string& zorbelId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return std::find(_members.begin(), _members.end(), zorbelId) != _members.end();
}

bool TBuddyGroup::isLocalGroup() { return _groupUser.getId() == _ownId; }

void TBuddyGroup::onHello(const TBuddyPipe::HelloMsg&) {}

void TBuddyGroup::onHeartbeat(const TBuddyPipe::HeartbeatMsg&) {}

void TBuddyGroup::updateTimestamp(const TTimestamp& stamp)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _stamp = stamp;
}

TTimestamp TBuddyGroup::getTimestamp()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _stamp;
}

std::unique_ptr<TFreeBusyFile> TBuddyGroup::getFreeBusyFile()
{
    if (isLocalGroup())
        return std::make_unique<TFreeBusyFile>(_localUserId);
    return nullptr;
}

void TBuddyGroup::resetRequestedTime() {}
