#pragma once
#include "p2p/tp2p.h"
#include "p2p/tpipenamecache.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TBuddyGroupMgr;
class TSvrP2PCntrl;
class TTransport;
class TTransportRx;

// A registered local user: its network user id, its user pipe's receive
// transport, the control-plane server that reads it, its channels and its
// groups: its own group from the start, the group of another user from the
// first time it is asked for.
class TP2P::LocalUser : public TPipeNameCache
{
public:
    LocalUser(TP2P& binding, const std::string& userId, const std::string& zorbelId);
    ~LocalUser() override;

    const std::string& userId() const { return _userId; }
    TTransportRx* userPipeReceiver() const;

    // The server, the groups and the channels' clients run while the user
    // is connected.
    void OnConnect();
    void OnDisconnect();
    // The channel to the network user, made and started on first use.
    std::shared_ptr<TCliP2PCntrl> getChannel(const std::string& zorbelId);
    // The group of the network user, made and registered when missing.
    std::shared_ptr<TBuddyGroup> getBuddyGroup(const std::string& zorbelId);
    const std::shared_ptr<TBuddyGroupMgr>& groupManager() const { return _groupManager; }
    TSvrP2PCntrl& server() const { return *_server; }
    // Runs the messages through the user's server; all of them are taken
    // (one that cannot be read never can).
    std::vector<std::shared_ptr<TXMLDoc>> deliverOfflineMessages(const std::vector<std::shared_ptr<TXMLDoc>>& messages);

private:
    TLoggerPtr _logger;
    std::string _userId;
    std::shared_ptr<TTransport> _userPipe;
    TP2P& _binding;
    // Reads _userPipe: declared after it, so gone before it.
    std::unique_ptr<TSvrP2PCntrl> _server;
    std::shared_ptr<TBuddyGroupMgr> _groupManager;
    // Makes one group per id when several readers of the users ask at once.
    std::mutex _groupsMutex;
    std::map<std::string, std::shared_ptr<TBuddyGroup>> _groups;
    std::mutex _channelsMutex;  // guards _channels
    std::map<std::string, std::shared_ptr<TCliP2PCntrl>> _channels;
};
