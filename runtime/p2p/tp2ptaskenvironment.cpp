/*
 * Connects the task state machines to the one TP2P instance. Starting the network registers the
 * user first and then enables it with the expiry and signature of the user's authentication; the
 * other calls are handed on to the binding.
 */
#include "p2p/tp2ptaskenvironment.h"

#include "core/taccountmgr.h"
#include "core/tlocaluser.h"
#include "p2p/tp2p.h"
#include "tables/tcontacttable.h"

void TP2PTaskEnvironment::startPeerNetwork(const std::string& userId)
{
    TP2P& binding = TP2P::instance();
    const std::string zorbelId = accounts().getZorbelId(userId);
    if (zorbelId.empty())
        return;
    // The contacts are read only for a user the binding does not have yet. A repeated start skips
    // to the enabling below, with the authentication as it is then.
    if (!binding.hasLocalUser(userId)) {
        std::vector<std::string> grantedTo;
        std::vector<std::string> grantedBy;
        TContactTable contacts(userId);
        contacts.selectByDiscovery(TContactTable::LOCAL_ACCESS, grantedTo);
        contacts.selectByDiscovery(TContactTable::REMOTE_ACCESS, grantedBy);
        binding.addLocalUser(userId, zorbelId, grantedTo, grantedBy);
    }
    std::shared_ptr<TLocalUser> user = accounts().getUser(userId);
    // The registration made above stays in place even when the network is not enabled.
    if (!user)
        return;
    const TLocalUser::Authentication authentication = user->getAuthentication();
    binding.enableP2P(zorbelId, std::to_string(authentication.expirationInSeconds.get()),
                      authentication.signature.get());
}

void TP2PTaskEnvironment::stopPeerNetwork()
{
    TP2P::instance().disableP2P();
}

bool TP2PTaskEnvironment::peerConnected()
{
    return TP2P::instance().isConnected();
}

TTaskFsm::MessageList TP2PTaskEnvironment::deliverOfflineMessages(const std::string& userId,
                                                                  const TTaskFsm::MessageList& messages)
{
    if (messages.empty())
        return TTaskFsm::MessageList();
    return TP2P::instance().deliverToLocalUser(userId, messages);
}
