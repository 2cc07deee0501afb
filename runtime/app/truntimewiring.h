#pragma once
#include "core/truntimeseams.h"

// The program's wiring of the runtime root to the subsystems built so far:
// the add-in server, the browser interface server, the web-service client
// (with its view of the runtime and the task state machines' view of it), the
// peer binding with the free/busy files and the user's buddy group, and the
// pending-action factories of the peer and add-in markers. The rest keeps the
// root's stand-ins.
class TRuntimeWiring : public TRuntimeSeams
{
public:
    TRuntimeWiring();

    std::shared_ptr<TModule> makePeerBinding() override;
    std::shared_ptr<TModule> makeAddinServer() override;
    std::shared_ptr<TModule> makeUiServer() override;
    std::shared_ptr<TModule> makeWebClient() override;
    void registerPendingActionFactories() override;
    std::string getLocalPeerIdText() override;
    std::string freeBusyUrl(const std::string& userId) override;
    bool peerHasLocalUser(const std::string& userId) override;
    bool updateBuddyGroupTimestamp(const std::string& userId, const TTimestamp& time) override;
    void setFreeBusyLastUpdate(const std::string& userId, const std::string& text) override;
    std::string contactFreeBusyUrl(const std::string& userId, const std::string& contactId) override;
    void queueRemoteStatusChange(const std::string& userId, const std::string& srcId,
                                 const std::string& address) override;
};
