#pragma once
#include "base/tmodule.h"

#include <memory>
#include <string>

class MailClientWatcher;
class TUserContext;

// What the runtime root takes from the subsystems built on top of it: the
// peer binding ("tp2p"), the add-in server ("ADDIN"), the browser interface
// server ("UI"), the web-service client ("WEB"), each user's free/busy server
// ("FreeBusy"), their pending-action factories and the add-in link. The
// program gives the root the real ones; each default is the least stand-in:
// a module that starts and does nothing, no peer id, no add-in.
class TRuntimeSeams
{
public:
    virtual ~TRuntimeSeams() = default;

    virtual std::shared_ptr<TModule> makePeerBinding();
    virtual std::shared_ptr<TModule> makeAddinServer();
    virtual std::shared_ptr<TModule> makeUiServer();
    virtual std::shared_ptr<TModule> makeWebClient();
    virtual std::shared_ptr<TModule> makeFreeBusyServer(TUserContext& context);

    // The factories of every pending-action type, in the order of the type
    // table; run at each user context's initialisation.
    virtual void registerPendingActionFactories() {}
    // The local peer id's text; "" while the peer network has no identity.
    virtual std::string getLocalPeerIdText() { return std::string(); }
    // Goodbye to the add-in, then the watcher is told of the shutdown.
    virtual void shutdownAddinLink() {}
    virtual void setMailClientWatcher(const std::shared_ptr<MailClientWatcher>&) {}
    // Whether the mail-client watcher held for the add-in link reports the
    // add-in present; false while there is none.
    virtual bool isAddinPresent() { return false; }
    // The address of the user's free/busy file.
    virtual std::string freeBusyUrl(const std::string&) { return std::string(); }
};

// A named module with nothing to do, standing in for a subsystem not built.
class TStandInModule : public TModule
{
public:
    explicit TStandInModule(const std::string& name) : TModule(name) {}

protected:
    bool OnInitialize() override { return true; }
    bool OnStart() override { return true; }
    void OnStop() override {}
    void OnTerminate() override {}
};
