#pragma once
#include "platform/application.h"
#include "platform/hostclock.h"

#include "link/base/tlock.h"
#include "log/tloggerptr.h"

namespace wexmar {

class TCliRuntimeAddin;

// What the initial load needs of the add-in object. Every call comes on the
// mail client's thread, during InitialLoad::InitializeDB.
class InitialLoadOwner
{
public:
    virtual ~InitialLoadOwner() = default;

    // The mail client's session (its NameSpace); null when the application
    // gives none.
    virtual Session* NameSpace() = 0;
    // The host's clock and zone, for "now" and the events' window.
    virtual HostClock& Clock() = 0;
    // The add-in's client of the runtime; null when there is none.
    virtual TCliRuntimeAddin* RuntimeClient() = 0;
    // The add-in's lock "Addin", held for the whole load.
    virtual TLock& Lock() = 0;
    // The add-in's logger ("addin").
    virtual TLoggerPtr Logger() = 0;
    // Installs the folder sinks; a second call does nothing.
    virtual void SetupFolderEventHandlers() = 0;
    // Stores "LastAudit": a local automation date.
    virtual void SetLastAuditTime(double localDate) = 0;
};

}
