#pragma once
#include "p2p/tp2p.h"
#include "p2p/tpipenamecache.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TTransport;
class TTransportRx;

// A registered local user: its network user id, its user pipe's receive
// transport and (with the control plane and the buddy groups) its server,
// channels and groups. Until those exist their slots stay empty.
class TP2P::LocalUser : public TPipeNameCache
{
public:
    LocalUser(TP2P& binding, const std::string& userId, const std::string& zorbelId);

    const std::string& userId() const { return _userId; }
    TTransportRx* userPipeReceiver() const;

    // The channels' clients run while the user is connected.
    void OnConnect();
    void OnDisconnect();
    // The channel to the network user, made and started on first use.
    std::shared_ptr<TCliP2PCntrl> getChannel(const std::string& zorbelId);
    // The messages taken; none until the user has a control-plane server,
    // so that the service keeps them.
    std::vector<std::shared_ptr<TXMLDoc>> deliverOfflineMessages(const std::vector<std::shared_ptr<TXMLDoc>>& messages);

private:
    TP2P& _binding;
    TLoggerPtr _logger;
    std::string _userId;
    std::shared_ptr<TTransport> _userPipe;
    std::mutex _channelsMutex;  // guards _channels
    std::map<std::string, std::shared_ptr<TCliP2PCntrl>> _channels;
};
