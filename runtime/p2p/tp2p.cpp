/*
 * Keeps one peer library facade and the registered local users, and passes the users' transports,
 * messages and list changes on to that facade. enableP2P makes, configures and starts the facade,
 * sets the connected flag and then starts the users; endPeerNetwork stops the users first and the
 * facade after them. The edge-peer lock is held shared to send through the facade and exclusive to
 * make or drop it. A stop first sets the refused flag, which is checked before a facade, user or
 * channel is made. In simulation there is no facade, and createTransport hands out shared memory
 * transports.
 */
#include "p2p/tp2p.h"

#include "base/tlockguard.h"
#include "base/tsystemsettings.h"
#include "base/ttimestamp.h"
#include "command/ttransportmemrx.h"
#include "command/ttransportmemtx.h"
#include "core/p2pmessage.h"
#include "core/p2ppublicinterface.h"
#include "log/tassert.h"
#include "p2p/tbuddygroup.h"
#include "services/p2pgloballistservice.h"
#include "services/p2ppeercertificate.h"
#include "p2p/tp2plocaluser.h"
#include "p2p/tp2pproxytext.h"
#include "transport/p2ptransport.h"
#include "p2p/ttransportp2prx.h"
#include "p2p/ttransportp2ptx.h"

#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>
#include <string>

// These settings go through static functions of the library, so they are applied before this
// binding makes its facade. A server entry of "host" and 3478 is passed as the text "host:3478"
// together with port 3478.
TP2P::TP2P(Config config) : TModule("tp2p"), _logger(getLogger("Zorbel.RT.P2P")), _config(std::move(config))
{
    if (isSimulation())
        return;
    // The library reads a server's port from its host text only.
    for (const auto& server : _config.settings.stunServers)
        P2PPublicInterface::AddStunServer(Hostname(server.first + ":" + std::to_string(server.second)),
                                          Port(static_cast<uint32_t>(server.second)));
    if (_config.settings.allowLocalPeers)
        P2PPublicInterface::SetAllowLocalAddresses(true);
    P2PPublicInterface::SetHalfOpenLimits(_config.settings.halfOpen);
}

// The write lock waits for calls still using the facade under the read lock. Whoever holds a
// pointer from getPeerInterface keeps the object alive beyond this.
TP2P::~TP2P()
{
    TReadWriteLock::WriteGuard guard(_edgePeerLock);
    _peerInterface.reset();
}

// Only lifts the refusal. The network stays down until enableP2P is called.
bool TP2P::OnStart()
{
    std::lock_guard<std::recursive_mutex> starting(_startMutex);
    _refused = false;
    return true;
}

// The refusal must come first: it waits for an enable in progress, whose facade and users are then
// taken down below. In the other order an enable could start them again after the teardown.
void TP2P::OnStop()
{
    refuseStarts();
    // Now rather than at the end: the runtime's end cleans up the XML parser,
    // which the library's and the channels' threads use until they end.
    endPeerNetwork();
}

// After a stop no facade is left, so this only tells the users once more; without a stop before
// it, it does the whole teardown.
void TP2P::OnTerminate()
{
    endPeerNetwork();
}

// Taking the mutex does the waiting: enableP2P and addLocalUser hold it from before their check of
// the flag until they return.
void TP2P::refuseStarts()
{
    std::lock_guard<std::recursive_mutex> starting(_startMutex);
    _refused = true;
}

void TP2P::endPeerNetwork()
{
    {
        // The users' lock is released before the state lock is taken, as the lock order demands.
        // The users stop while the facade still exists.
        TReadWriteLock::ReadGuard users(_usersLock);
        for (const auto& user : _localUsers)
            user->OnDisconnect();
    }
    TLockGuard state(_stateLock);
    // Only the facade there is: one made now would start its threads only
    // to be stopped again.
    if (!isSimulation()) {
        // Exclusive, so no send or receiver registration is under way in the facade while it
        // stops.
        TReadWriteLock::WriteGuard edge(_edgePeerLock);
        if (_peerInterface)
            _peerInterface->Stop();
        _peerInterface.reset();
        // The next facade has no proxy yet.
        _lastProxy.clear();
    }
    _connected = false;
}

// ---- the facade

std::shared_ptr<P2PPublicInterface> TP2P::initPeerLibrary()
{
    {
        TReadWriteLock::ReadGuard guard(_edgePeerLock);
        if (_peerInterface || isSimulation())
            return _peerInterface;
    }
    // The read lock is given up before this one is taken, so another thread may have made the
    // facade in between; makePeerLibraryLocked therefore looks again.
    TReadWriteLock::WriteGuard guard(_edgePeerLock);
    return makePeerLibraryLocked();
}

// The caller holds the edge-peer write lock. Answers the existing facade even when starts are
// refused, and null when none exists and none can be made.
std::shared_ptr<P2PPublicInterface> TP2P::makePeerLibraryLocked()
{
    if (_peerInterface || isSimulation())
        return _peerInterface;
    if (startsRefused()) {
        LOG4CXX_DEBUG(_logger, "no peer library made: the runtime stops");
        return nullptr;
    }
    TDatabaseMgr* databases = _config.databases ? _config.databases() : nullptr;
    if (!databases) {
        LOG4CXX_ERROR(_logger, "no database manager for the peer library");
        return nullptr;
    }
    try {
        auto library = std::make_shared<P2PPublicInterface>(databases, true);
        if (_config.settings.listenPort > 0)
            library->SetListeningAddress(_config.settings.listenHost, _config.settings.listenPort);
        // Stored only once it is fully set up: an exception above leaves the member null, and a
        // later call tries again.
        _peerInterface = library;
    } catch (const std::exception& e) {
        LOG4CXX_ERROR(_logger, "the peer library could not be built: " << e.what());
    }
    return _peerInterface;
}

std::shared_ptr<P2PPublicInterface> TP2P::getPeerInterface()
{
    TReadWriteLock::ReadGuard guard(_edgePeerLock);
    return _peerInterface;
}

// Makes the facade if needed, without starting it. The text is empty when there is no facade to
// ask.
std::string TP2P::getLocalPeerIdText()
{
    if (isSimulation()) {
        // No library: one made-up identity for the process.
        static const std::string simulated = P2PPublicInterface::GeneratePeerId().ToString();
        return simulated;
    }
    std::shared_ptr<P2PPublicInterface> library = initPeerLibrary();
    return library ? library->GetPeerId().ToString() : std::string();
}

// ---- enabling and disabling

bool TP2P::enableP2P(const std::string& zorbelId, const std::string& cert1, const std::string& cert2)
{
    // Through the users' connection too: a stop waits for all of it.
    std::lock_guard<std::recursive_mutex> starting(_startMutex);
    {
        TLockGuard state(_stateLock);
        if (_connected)
            return true;
        if (startsRefused()) {
            LOG4CXX_INFO(_logger, "the peer network is not started: the runtime stops");
            return false;
        }
        if (!isSimulation()) {
            TReadWriteLock::WriteGuard edge(_edgePeerLock);
            // The edge-peer write lock is already held here, so the locked form is called and not
            // initPeerLibrary, which would take that lock again.
            std::shared_ptr<P2PPublicInterface> library = makePeerLibraryLocked();
            if (!library)
                return false;
            if (!updateProxy())
                return false;
            LOG4CXX_INFO(_logger, "enabling P2P");
            // The two parts are joined by a letter "A": "3600" and "XYZ" give "3600AXYZ".
            const std::string certificate = cert1 + "A" + cert2;
            // The key is loaded first, and the certificate is not handed over at all when that
            // fails.
            if (!loadCertificateKey() || !library->SetPeerCertificate(certificate.data(), certificate.size())) {
                LOG4CXX_ERROR(_logger, "Unable to set peer certificate, possibly the clock on the host machine is wrong");
                return false;
            }
            if (!library->IsInitialized())
                library->SetPrimaryUserId(P2PUserId(zorbelId));
            if (!library->Start(_config.httpFunction)) {
                LOG4CXX_ERROR(_logger, "error starting P2P");
                return false;
            }
        }
        // Set while the state lock is still held, so a second enable sees it and starts nothing
        // twice. In simulation this flag is all that changes before the users are told.
        _connected = true;
    }
    LOG4CXX_INFO(_logger, "Connected, calling localUsers' OnConnect method");
    // Taken only after the state lock is released. The flag is already true, so a user can get
    // channels while it connects.
    TReadWriteLock::ReadGuard users(_usersLock);
    for (const auto& user : _localUsers)
        user->OnConnect();
    return true;
}

void TP2P::disableP2P()
{
    if (isConnected())
        endPeerNetwork();
}

bool TP2P::isConnected()
{
    TLockGuard state(_stateLock);
    return _connected;
}

// Needs a facade. It answers true on each path, so a missing or unreadable proxy does not keep the
// network from starting. A setting that is absent or empty leaves the facade's proxy as it was.
bool TP2P::updateProxy()
{
    std::string text;
    if (!TSystemSettings::getInstance().getProxy(text) || text.empty() || text == _lastProxy)
        return true;
    // Remembered before parsing, so an unreadable text is reported once and not at each enable.
    _lastProxy = text;
    TP2PProxyText proxy;
    if (!proxy.parse(text)) {
        // Unreadable: no proxy, told once per setting.
        LOG4CXX_ERROR(_logger, "error parsing proxy " << TP2PProxyText::withoutCredentials(text));
        return true;
    }
    _peerInterface->GetTransport()->SetProxy(Hostname(proxy.host), Port(static_cast<uint32_t>(proxy.port)), 1,
                                             std::string());
    return true;
}

bool TP2P::loadCertificateKey()
{
    const std::string& path = _config.settings.certificateKeyFile;
    // Without a key file of its own the library's key (if any) decides.
    if (path.empty())
        return true;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
    EVP_PKEY* key = file ? PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key) {
        LOG4CXX_ERROR(_logger, "the peer certificate key " << path << " could not be read");
        return false;
    }
    // The key object passes to the TDsaKey, which frees it with EVP_PKEY_free.
    P2PPeerCertificate::SetPublicKey(TDsaKey(key, EVP_PKEY_free));
    return true;
}

// ---- local users

void TP2P::addLocalUser(const std::string& userId, const std::string& zorbelId,
                        const std::vector<std::string>& listA, const std::vector<std::string>& listB)
{
    // Held to the end, so a stop waits until the groups below are filled too.
    std::lock_guard<std::recursive_mutex> starting(_startMutex);
    if (startsRefused()) {
        LOG4CXX_INFO(_logger, "the local user " << userId << " is not added: the runtime stops");
        return;
    }
    LOG4CXX_INFO(_logger, "Adding local user " << userId << " zid " << zorbelId);
    std::shared_ptr<LocalUser> user;
    {
        TReadWriteLock::WriteGuard users(_usersLock);
        // Checked and added under one write lock, so an id is registered once. A repeated call
        // changes nothing, and its lists are ignored.
        if (findUser(userId)) {
            LOG4CXX_WARN(_logger, "user " << userId << " already created ");
            return;
        }
        TASSERT(_logger, !zorbelId.empty());
        user = std::make_shared<LocalUser>(*this, userId, zorbelId);
        _localUsers.push_back(user);
    }
    // The groups are filled once the list is free again: a group calls back
    // into the binding, which reads the list.
    std::shared_ptr<TBuddyGroup> own = user->getBuddyGroup(zorbelId);
    // Only a group whose time is still 0 gets a new stamp; an existing one is kept.
    if (own->getTimestamp().getTime() == 0)
        own->updateTimestamp(TTimestamp());
    // The lists work in opposite directions. For user "u" with listA {"a"} and listB {"b"}, "a"
    // joins the group of "u", and "u" joins the group of "b".
    for (const std::string& granted : listA)
        own->addMember(granted);
    for (const std::string& granting : listB)
        user->getBuddyGroup(granting)->addMember(zorbelId);
}

// The caller holds the users' lock, for reading or writing.
std::shared_ptr<TP2P::LocalUser> TP2P::findUser(const std::string& userId)
{
    for (const auto& user : _localUsers)
        if (user->userId() == userId)
            return user;
    return nullptr;
}

bool TP2P::hasLocalUser(const std::string& userId)
{
    TReadWriteLock::ReadGuard users(_usersLock);
    return findUser(userId) != nullptr;
}

// An unknown user is logged as fatal, but the call returns normally with an empty text, which
// callers must expect.
std::string TP2P::getZorbelIdOfUser(const std::string& userId)
{
    TReadWriteLock::ReadGuard users(_usersLock);
    if (std::shared_ptr<LocalUser> user = findUser(userId))
        return user->getId();
    LOG4CXX_FATAL(_logger, "error getting zorbel id for user" << userId);
    return std::string();
}

// May add a group although it takes only the read lock: the list of users stays as it is, and the
// user guards its groups with its own mutex.
std::shared_ptr<TBuddyGroup> TP2P::getLocalBuddyGroup(const std::string& userId, const std::string& zorbelId)
{
    TReadWriteLock::ReadGuard users(_usersLock);
    std::shared_ptr<LocalUser> user = findUser(userId);
    return user ? user->getBuddyGroup(zorbelId) : nullptr;
}

std::shared_ptr<TCliP2PCntrl> TP2P::getUserChannel(const std::string& userId, const std::string& zorbelId)
{
    if (!isConnected()) {
        LOG4CXX_WARN(_logger, "Unable to get p2p channel, _connected is false");
        return nullptr;
    }
    TASSERT(_logger, !zorbelId.empty());
    std::shared_ptr<LocalUser> user;
    {
        TReadWriteLock::ReadGuard users(_usersLock);
        user = findUser(userId);
    }
    // Outside the locks: a new channel's transport takes the edge-peer lock.
    if (!user) {
        LOG4CXX_WARN(_logger, "Unable to get p2p channel, _getUser returned null");
        return nullptr;
    }
    if (zorbelId == user->getId()) {
        LOG4CXX_WARN(_logger, "Unable to get p2p channel to the user's own id " << zorbelId);
        return nullptr;
    }
    return user->getChannel(zorbelId);
}

std::vector<std::shared_ptr<TXMLDoc>> TP2P::deliverToLocalUser(const std::string& userId,
                                                                const std::vector<std::shared_ptr<TXMLDoc>>& messages)
{
    // The copied pointer keeps the user alive while its server works through the messages without
    // the users' lock.
    std::shared_ptr<LocalUser> user;
    {
        TReadWriteLock::ReadGuard users(_usersLock);
        user = findUser(userId);
    }
    if (!user)
        return {};
    return user->deliverOfflineMessages(messages);
}

// ---- transports and messages

std::shared_ptr<TTransport> TP2P::createTransport(bool send, const std::string& zorbelId, int kind,
                                                  const std::string& name)
{
    TASSERT(_logger, kind == USER_PIPE || kind == GROUP_PIPE);
    const std::string transportName = (kind == USER_PIPE ? "USR." : "GRP.") + name;
    if (isSimulation()) {
        // User and group pipes of one id must not share a memory transport: id "x" uses channel
        // "x" for the user and "xP" for the group.
        const std::string channel = kind == USER_PIPE ? zorbelId : zorbelId + "P";
        std::lock_guard<std::mutex> guard(_memoryMutex);
        // The reference points into the map, so the assignments below store the new transport for
        // later calls.
        std::shared_ptr<TTransport>& made = (send ? _memorySenders : _memoryReceivers)[channel];
        if (!made) {
            if (send)
                made = std::make_shared<TTransportMemTx>(channel);
            else
                made = std::make_shared<TTransportMemRx>(channel);
        }
        return made;
    }
    TReadWriteLock::ReadGuard edge(_edgePeerLock);
    if (send)
        return std::make_shared<TTransportP2PTx>(*this, zorbelId, kind, transportName);
    return std::make_shared<TTransportP2PRx>(*this, zorbelId, kind, transportName);
}

void TP2P::addServiceReceiver(const std::string& serviceId,
                              const std::shared_ptr<P2PTransportCallbackInterface>& receiver)
{
    // Before the read lock, since making the facade takes the write lock. The facade is tested
    // again afterwards because a stop may have dropped it meanwhile.
    initPeerLibrary();
    TReadWriteLock::ReadGuard edge(_edgePeerLock);
    if (_peerInterface)
        _peerInterface->GetTransport()->Add(serviceId, receiver);
}

// Makes no facade: without one there is no registration to remove.
void TP2P::removeServiceReceiver(const std::string& serviceId,
                                 const std::shared_ptr<P2PTransportCallbackInterface>& receiver)
{
    TReadWriteLock::ReadGuard edge(_edgePeerLock);
    if (_peerInterface)
        _peerInterface->GetTransport()->Remove(serviceId, receiver);
}

// Sends under the read lock, so the facade cannot be dropped halfway. The source is overwritten
// with the facade's own user and peer ids, whatever the caller set.
void TP2P::_sendMessage(bool group, const P2PUserId& destination, const std::shared_ptr<P2PMessage>& message)
{
    TReadWriteLock::ReadGuard edge(_edgePeerLock);
    // A library that has not started yet sends nothing.
    if (!_peerInterface || !_peerInterface->IsInitialized() || !message)
        return;
    if (destination.IsUnknownId()) {
        LOG4CXX_ERROR(_logger, "Asked to send to NULL dest, _sendMessage aborted");
        return;
    }
    message->Source().SetUserId(_peerInterface->GetPrimaryUserId());
    message->Source().SetPeerId(_peerInterface->GetPeerId());
    if (!group) {
        message->Destination().SetUserId(destination);
        _peerInterface->GetTransport()->Send(message);
        return;
    }
    // Here the destination names the list's owner. Without such a list the message is marked as
    // dropped instead of being sent.
    std::shared_ptr<P2PGlobalListService> lists = _peerInterface->GetGlobalListService();
    if (lists && lists->HasGlobalList(destination))
        lists->SendToGlobalList(destination, message);
    else
        message->SetDropped(message);
}

// Does nothing before the facade is initialized, and the change is not kept for later.
void TP2P::addToGlobalList(const std::string& zorbelId, int direction)
{
    if (isSimulation() || !initPeerLibrary())
        return;
    TReadWriteLock::ReadGuard edge(_edgePeerLock);
    if (!_peerInterface || !_peerInterface->IsInitialized())
        return;
    _peerInterface->GetGlobalListService()->AddToGlobalList(_peerInterface->GetPrimaryUserId(), P2PUserId(zorbelId),
                                                           direction);
}

void TP2P::removeFromGlobalList(const std::string& zorbelId, int direction)
{
    if (isSimulation() || !initPeerLibrary())
        return;
    TReadWriteLock::ReadGuard edge(_edgePeerLock);
    if (!_peerInterface || !_peerInterface->IsInitialized())
        return;
    _peerInterface->GetGlobalListService()->RemoveFromGlobalList(_peerInterface->GetPrimaryUserId(),
                                                                P2PUserId(zorbelId), direction);
}
