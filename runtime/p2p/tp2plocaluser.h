#pragma once
#include "p2p/tp2p.h"
#include "p2p/tpipenamecache.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TBuddyGroupMgr;
class TTransport;
class TTransportRx;

// A registered local user: its network user id, its user pipe's receive
// transport and (with the control plane and the buddy groups) its server,
// channels and groups: its own group from the start, the group of another
// user from the first time it is asked for. Until the server and channels
// exist their slots stay empty.
class TP2P::LocalUser : public TPipeNameCache
{
public:
    LocalUser(TP2P& binding, const std::string& userId, const std::string& zorbelId);
    ~LocalUser() override;

    const std::string& userId() const { return _userId; }
    TTransportRx* userPipeReceiver() const;

    // The channels' clients run while the user is connected.
    void OnConnect();
    void OnDisconnect();
    // The channel to the network user, made and started on first use.
    std::shared_ptr<TCliP2PCntrl> getChannel(const std::string& zorbelId);
    // The group of the network user, made and registered when missing.
    std::shared_ptr<TBuddyGroup> getBuddyGroup(const std::string& zorbelId);
    const std::shared_ptr<TBuddyGroupMgr>& groupManager() const { return _groupManager; }
    // The messages taken; none until the user has a control-plane server,
    // so that the service keeps them.
    std::vector<std::shared_ptr<TXMLDoc>> deliverOfflineMessages(const std::vector<std::shared_ptr<TXMLDoc>>& messages);

private:
    TLoggerPtr _logger;
    std::string _userId;
    std::shared_ptr<TTransport> _userPipe;
    TP2P& _binding;
    std::shared_ptr<TBuddyGroupMgr> _groupManager;
    // Makes one group per id when several readers of the users ask at once.
    std::mutex _groupsMutex;
    std::map<std::string, std::shared_ptr<TBuddyGroup>> _groups;
    std::mutex _channelsMutex;  // guards _channels
    std::map<std::string, std::shared_ptr<TCliP2PCntrl>> _channels;
};
