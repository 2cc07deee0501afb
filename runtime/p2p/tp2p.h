#pragma once
#include "base/tlock.h"
#include "base/tmodule.h"
#include "base/treadwritelock.h"
#include "core/p2puserid.h"
#include "p2p/tp2psettings.h"
#include "transport/p2phttpsendfunction.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

class P2PMessage;
class P2PPublicInterface;
class P2PTransportCallbackInterface;
class TBuddyGroup;
class TCliP2PCntrl;
class TDatabaseMgr;
class TTransport;
class TXMLDoc;

// The runtime's binding to the peer library ("tp2p"): it owns the library's
// facade (made on first need, started by enableP2P with the account's
// certificate, stopped and dropped by disableP2P), hands it the proxy and
// the settings, registers the peer transports' receivers, sends their
// messages to a user or a user's group, and keeps one entry per registered
// local user. In the simulation mode the library stays off and the
// transports are memory transports.
//
// Its stop takes the peer network down (the channels' threads and the
// facade end, so none of them runs on into the runtime's end). Once stopped,
// or refusing starts for a stop to come, it starts nothing: no facade, local
// user or channel is made, no network enabled; its termination stops only a
// facade that exists.
//
// Locks: "TP2PMutex" (connected flag; enable and disable) before
// "tp2pEdgePeer" (the facade); "p2pusers" (the local users) is never taken
// while "TP2PMutex" is held.
class TP2P : public TModule
{
public:
    class LocalUser;
    enum PipeKind { USER_PIPE = 0, GROUP_PIPE = 1 };

    struct Config
    {
        // The process's database manager, which outlives the binding.
        std::function<TDatabaseMgr*()> databases;
        // Carries the library's requests to the central service.
        P2PHttpSendFunction httpFunction;
        int runtimeMode = 0;
        TP2PSettings settings;
    };

    // The process-wide binding over the runtime root, made on first call.
    static TP2P& instance();
    explicit TP2P(Config config);
    ~TP2P() override;

    std::string getLocalPeerIdText();
    // cert1: the account's "ExpirationInSeconds", cert2: its "Signature".
    bool enableP2P(const std::string& zorbelId, const std::string& cert1, const std::string& cert2);
    void disableP2P();
    bool isConnected();

    // listA: the contacts the user grants access, listB: those who grant it.
    void addLocalUser(const std::string& userId, const std::string& zorbelId, const std::vector<std::string>& listA,
                      const std::vector<std::string>& listB);
    bool hasLocalUser(const std::string& userId);
    std::string getZorbelIdOfUser(const std::string& userId);
    // Null while disconnected, for an unknown user and for the user's own id.
    virtual std::shared_ptr<TCliP2PCntrl> getUserChannel(const std::string& userId, const std::string& zorbelId);
    // The user's group of the network user (made when missing); null for a
    // user that is not registered.
    std::shared_ptr<TBuddyGroup> getLocalBuddyGroup(const std::string& userId, const std::string& zorbelId);
    // Runs the messages through the user's control-plane server; answers
    // those it took (only those may leave the service): all of them for a
    // registered user, none for another.
    std::vector<std::shared_ptr<TXMLDoc>> deliverToLocalUser(const std::string& userId,
                                                              const std::vector<std::shared_ptr<TXMLDoc>>& messages);

    // A send (TTransportP2PTx) or receive (TTransportP2PRx) transport of the
    // pipe of a user (kind 0) or group (kind 1); memory transports in the
    // simulation mode, one per name and direction.
    std::shared_ptr<TTransport> createTransport(bool send, const std::string& zorbelId, int kind,
                                                const std::string& name);
    virtual void addServiceReceiver(const std::string& serviceId,
                                    const std::shared_ptr<P2PTransportCallbackInterface>& receiver);
    virtual void removeServiceReceiver(const std::string& serviceId,
                               const std::shared_ptr<P2PTransportCallbackInterface>& receiver);
    // To the user (group false) or to the members of the user's global list.
    virtual void _sendMessage(bool group, const P2PUserId& destination, const std::shared_ptr<P2PMessage>& message);
    // direction 1: a member of the user's own group; 0: a user the user follows.
    virtual void addToGlobalList(const std::string& zorbelId, int direction);
    virtual void removeFromGlobalList(const std::string& zorbelId, int direction);
    std::shared_ptr<P2PPublicInterface> getPeerInterface();

    bool isSimulation() const { return _config.runtimeMode == 1; }
    // From now on, until the module starts again, nothing of the peer side
    // is made or started; waits for an enable or a local user's addition in
    // progress, so that no part of theirs starts afterwards.
    void refuseStarts();
    bool startsRefused() const { return _refused.load(); }

protected:
    bool OnInitialize() override { return true; }
    // A start after a stop lets the binding make and start a facade again.
    bool OnStart() override;
    void OnStop() override;
    void OnTerminate() override;

private:
    // The facade, made under the write lock when missing; null when it
    // cannot be built.
    std::shared_ptr<P2PPublicInterface> initPeerLibrary();
    std::shared_ptr<P2PPublicInterface> makePeerLibraryLocked();
    // Under the edge-peer write lock.
    bool updateProxy();
    bool loadCertificateKey();
    // The users told they are disconnected (their channels' threads end) and
    // the facade stopped and dropped; disableP2P's work, connected or not.
    void endPeerNetwork();
    std::shared_ptr<LocalUser> findUser(const std::string& userId);

    TLoggerPtr _logger;
    Config _config;
    std::string _lastProxy;
    TLock _stateLock{"TP2PMutex"};
    TReadWriteLock _edgePeerLock{"tp2pEdgePeer"};
    TReadWriteLock _usersLock{"p2pusers"};
    std::vector<std::shared_ptr<LocalUser>> _localUsers;
    bool _connected = false;
    // Held through an enable and a local user's addition, and by
    // refuseStarts; taken before every other lock of the binding.
    std::recursive_mutex _startMutex;
    // Set by refuseStarts (and OnStop), cleared by OnStart, under
    // _startMutex; read without it.
    std::atomic<bool> _refused{false};
    std::shared_ptr<P2PPublicInterface> _peerInterface;
    // The simulation mode's memory transports by name, per direction.
    std::mutex _memoryMutex;
    std::map<std::string, std::shared_ptr<TTransport>> _memorySenders;
    std::map<std::string, std::shared_ptr<TTransport>> _memoryReceivers;
};
