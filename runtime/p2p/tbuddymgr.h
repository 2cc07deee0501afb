#pragma once
#include "base/tlock.h"
#include "core/tifbuddymgr.h"
#include "log/tloggerptr.h"

#include <string>

class TP2P;
class TRuntimeSeams;

// One local user's factory of TBuddy objects; it keeps none of them. Also
// the keeper of the process-wide buddy lock map: one recursive lock per
// contact id, made the first time a buddy of an existing contact is asked
// for and kept until the process ends, so every buddy of that id shares it.
class TBuddyMgr : public TIfBuddyMgr
{
public:
    // The seams (the add-in) and the binding (groups) outlive the manager.
    TBuddyMgr(const std::string& userId, TRuntimeSeams& seams, TP2P& binding);

    // Null when the user has no contact of that id (no lock is made for it).
    std::unique_ptr<TIfBuddy> getBuddy(const std::string& contactId) override;

    const std::string& getUserId() const { return _userId; }
    TRuntimeSeams& getSeams() const { return _seams; }
    TP2P& getBinding() const { return _binding; }

    // The contact's lock, made when missing.
    static TLock& contactLock(const std::string& contactId);
    // Whether the map holds a lock for the contact id.
    static bool hasContactLock(const std::string& contactId);

private:
    const std::string _userId;
    TRuntimeSeams& _seams;
    TP2P& _binding;
    TLoggerPtr _logger;
};
