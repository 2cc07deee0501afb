/*
 * Runs one local user's side of the peer network: a receive pipe, the server and channels that
 * share it, and the buddy groups. The constructor prepares the pipe, server and own group, while
 * OnConnect and OnDisconnect start and stop everything together. Other groups and channels are
 * made on first request and kept in maps, each under its own mutex.
 */
#include "p2p/tp2plocaluser.h"

#include "command/ttransportrx.h"
#include "p2p/tbuddygroup.h"
#include "p2p/tbuddygroupmgr.h"
#include "p2p/tclip2pcntrl.h"
#include "p2p/tsvrp2pcntrl.h"
#include "xml/txmldoc.h"

TP2P::LocalUser::LocalUser(TP2P& binding, const std::string& userId, const std::string& zorbelId)
    : TPipeNameCache(zorbelId), _logger(getLogger("Zorbel.RT.P2P")), _userId(userId), _binding(binding)
{
    // The pipe must exist before the server, which is given its receiver.
    _userPipe = binding.createTransport(false, userPipeServiceId(), USER_PIPE, userPipeName());
    _server = std::make_unique<TSvrP2PCntrl>(binding, userId, userPipeReceiver());
    _server->Initialize();
    _groupManager = TBuddyGroupMgr::create();
    auto own = std::make_shared<TBuddyGroup>(binding, userId, zorbelId, *this);
    _groupManager->addGroup(own);
    // Entered here so that getBuddyGroup finds the own group and makes no second one.
    _groups[zorbelId] = own;
}

// The server stops first, while the pipe it reads still exists.
TP2P::LocalUser::~LocalUser()
{
    _server->Stop();
    _groupManager->shutdown();
    for (const auto& entry : _groups)
        _groupManager->removeGroup(entry.second);
    _groups.clear();
}

std::shared_ptr<TBuddyGroup> TP2P::LocalUser::getBuddyGroup(const std::string& zorbelId)
{
    std::shared_ptr<TBuddyGroup> made;
    {
        std::lock_guard<std::mutex> guard(_groupsMutex);
        // Creates an empty entry when there is none; it is filled before the mutex is released.
        std::shared_ptr<TBuddyGroup>& group = _groups[zorbelId];
        if (group)
            return group;
        group = std::make_shared<TBuddyGroup>(_binding, _userId, getId(), TPipeNameCache(zorbelId));
        made = group;
    }
    // Outside the map's lock: a started manager starts the group, which calls the binding.
    _groupManager->addGroup(made);
    return made;
}

// The user keeps ownership. Null if the transport is not a receiving one.
TTransportRx* TP2P::LocalUser::userPipeReceiver() const
{
    return dynamic_cast<TTransportRx*>(_userPipe.get());
}

void TP2P::LocalUser::OnConnect()
{
    LOG4CXX_DEBUG(_logger, "user " << _userId << " connected");
    _server->Start();
    _groupManager->startAll();
    // Keeps getChannel from adding to the map during the loop.
    std::lock_guard<std::mutex> guard(_channelsMutex);
    for (const auto& channel : _channels)
        channel.second->Start();
}

void TP2P::LocalUser::OnDisconnect()
{
    LOG4CXX_DEBUG(_logger, "user " << _userId << " disconnected");
    _server->Stop();
    _groupManager->stopAll();
    std::lock_guard<std::mutex> guard(_channelsMutex);
    for (const auto& channel : _channels)
        channel.second->Stop();
}

std::shared_ptr<TCliP2PCntrl> TP2P::LocalUser::getChannel(const std::string& zorbelId)
{
    std::lock_guard<std::mutex> guard(_channelsMutex);
    // Looks without inserting, so a refused start leaves no empty entry behind. An existing
    // channel is returned even then.
    const auto found = _channels.find(zorbelId);
    if (found != _channels.end() && found->second)
        return found->second;
    if (_binding.startsRefused()) {
        LOG4CXX_DEBUG(_logger, "no channel to " << zorbelId << " made: the runtime stops");
        return nullptr;
    }
    std::shared_ptr<TCliP2PCntrl>& channel = _channels[zorbelId];
    if (!channel) {
        TPipeNameCache peer(zorbelId);
        std::shared_ptr<TTransport> sender =
            _binding.createTransport(true, peer.userPipeServiceId(), USER_PIPE, peer.userPipeName());
        channel = std::make_shared<TCliP2PCntrl>(_binding, _userId, *this, peer, userPipeReceiver(), sender);
        channel->Initialize();
        // Started at once, as OnConnect may have run already.
        channel->Start();
    }
    return channel;
}

std::vector<std::shared_ptr<TXMLDoc>> TP2P::LocalUser::deliverOfflineMessages(
    const std::vector<std::shared_ptr<TXMLDoc>>& messages)
{
    LOG4CXX_INFO(_logger, "user " << _userId << ": " << messages.size() << " offline messages");
    // The outcome is not examined: the full list is answered in any case.
    _server->handleOfflineMessages(messages);
    return messages;
}
