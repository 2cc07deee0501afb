#pragma once
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "transport/p2phttpsendfunction.h"

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

class P2PAccessPoint;
class P2PGls;
class P2PServiceCommands;
class TDatabaseMgr;
class P2PMessageDeliveryManager;
class P2PMessageElement;
class P2PPeerAd;
class P2PRdv;
class P2PTransportCallbackInterface;
class P2PUserManager;
class TCPTransport;
class TDatabaseMgr;
class MessageTrackerCallbackInterface;

// One instance of the peer library, run by its facade with its own private
// data folder (whose "cfg" holds the given peer id), listening on loopback
// from the start, and the commands of the p2ppeerhost program:
//   listen <port>                                 -> listening <port>  (0: the port listened on already)
//   ad <peer id> <port> <user id>...              -> learned <peer id>
//       (added to the rendezvous service as a received advertisement;
//       "+relay" among the user ids marks a relay server, "+via=<peer id>" names its relay)
//   receive <service>                             -> receiving <service> <n>;
//       each message then: got <n> <service> <source peer> <source user> <destination peer> <destination user> <text>
//   sendpeer <peer id> <service> <text>
//   senduser <user id> <service> <text> [<hold seconds>]
//   sendas <source peer id> <peer id> <service> <text>   (a forged source)
//   sendreceipt <peer id> <service> <text> <time-out seconds> [<source user id>]
//                                                 -> tracking <id>, later delivered <id> or dropped <id>
//   lastreceipt <id>                              (the delivery manager's last id, for the wrap)
//   queued                                        -> queued <catch-all count>
//   pending                                       -> pending <accepted connections in their handshake>
//   welcomed                                      -> welcomed <those of them that gave their welcome>
//   count <service> <n>                           -> counted <n> after every n messages
//   echo <service>                                (answers each message to its source peer)
//   flood <peer id> <service> <n> <bytes>         -> flooded <n>
//   pingpong <peer id> <service> <n> <bytes>      -> pingponged <n>
//   unlisten                                      -> unlistened
//   drop                                          -> dropped  (every connection closed)
//   relayserver <maximum leases, 0: off>          -> relayserver <maximum>
//   relayclient on|off                            -> relayclient on|off
//   myad                                          -> myad relay <relay peer id or -> isrelay <0|1>
//   keepalive <peer id>                           -> keepalive <peer id> <0|1|->
//   status                                        -> status <the facade's status, lines joined by "|">
//   files                                         -> files <open files> <their limit, 0: none>
//   hold <n>|all                                  -> holding <files held>  (that many more, or all it can)
//   release                                       -> released  (the held files closed)
//   lease <peer id>                               (asks that peer for a lease in the own name)
//       -> leaseanswer <responder id> <response type> <valid until>
// and those of P2PServiceCommands.
class P2PLibraryHost
{
public:
    // Its tables live in a private folder of its own, removed with it.
    // Without httpFunction the library's requests to the central service
    // are refused.
    P2PLibraryHost(const P2PPeerId& peerId, const P2PUserId& userId, P2PHttpSendFunction httpFunction = nullptr);
    ~P2PLibraryHost();
    P2PLibraryHost(const P2PLibraryHost&) = delete;
    P2PLibraryHost& operator=(const P2PLibraryHost&) = delete;

    // False for an unknown command.
    bool Run(const std::string& command, std::istringstream& words);
    // The port now listened on (port 0: the one the library chose at its
    // start; else a new listening socket), or 0.
    int Listen(int port);
    std::shared_ptr<TCPTransport> GetTransport() const { return _transport; }
    std::shared_ptr<P2PRdv> GetRdv() const { return _rdv; }
    std::shared_ptr<P2PGls> GetGls() const;

private:
    class Library;
    struct PingPongReceiver;

    void _Send(const P2PPeerId& source, const P2PPeerId& peerId, const P2PUserId& userId,
               const std::string& service, const std::string& text, int64_t holdUntil);
    // The same with an element made beforehand (the messages of a batch
    // share one, as copies of a message do).
    void _Send(const P2PPeerId& source, const P2PPeerId& peerId, const P2PUserId& userId,
               const std::string& service, const std::shared_ptr<P2PMessageElement>& element, int64_t holdUntil);
    void _Register(const std::string& service, const std::shared_ptr<P2PTransportCallbackInterface>& receiver);
    // The commands of the relay roles; false for an unknown one.
    bool _RunRelay(const std::string& command, std::istringstream& words);
    // files, hold and release.
    void _RunFiles(const std::string& command, std::istringstream& words);

    P2PPeerId _peerId;
    std::string _folder;
    // Outlives the library, which uses it.
    std::unique_ptr<TDatabaseMgr> _databases;
    std::unique_ptr<Library> _library;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<TCPTransport> _transport;
    std::shared_ptr<P2PUserManager> _userManager;
    std::shared_ptr<P2PRdv> _rdv;
    std::shared_ptr<P2PMessageDeliveryManager> _deliveryManager;
    std::vector<std::shared_ptr<P2PTransportCallbackInterface>> _receivers;
    std::shared_ptr<MessageTrackerCallbackInterface> _tracker;
    std::map<std::string, std::shared_ptr<PingPongReceiver>> _pingPongs;
    std::shared_ptr<P2PTransportCallbackInterface> _leaseAnswers;
    std::unique_ptr<P2PServiceCommands> _services;
    std::vector<int> _heldFiles;  // the host's thread only
};
