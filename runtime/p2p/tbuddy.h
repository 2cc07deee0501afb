#pragma once
#include "base/tlockguard.h"
#include "core/tifbuddy.h"
#include "log/tloggerptr.h"
#include "xml/tstatusentryxml.h"

#include <memory>
#include <string>

class TBuddyGroup;
class TBuddyMgr;

// One contact of a local user seen as a peer: a cached copy of the contact's
// sharing status, held under the contact's lock from construction to
// destruction, and what a change implies elsewhere (group memberships, peer
// actions to the contact, the contact's free/busy address in the mail
// client). Locks are taken in one order: the contact's, then the binding's,
// then a group's.
class TBuddy : public TIfBuddy
{
public:
    // Reads the contact's status under its lock; the manager outlives the buddy.
    TBuddy(TBuddyMgr& mgr, const std::string& contactId);
    // Writes a changed status back, then releases the lock.
    ~TBuddy() override;
    TBuddy(const TBuddy&) = delete;
    TBuddy& operator=(const TBuddy&) = delete;

    // The contact's row was read.
    bool isFound() const { return _found; }

    std::string getContactId() const override { return _contactId; }
    bool isNetworkUser() const override;
    std::string getZorbelId() const override;
    int getLocalAccessLevel() const override;
    int getRemoteAccessLevel() const override;
    void setSentRequestStatus(int state, const std::string& time) override;
    void clearSentRequest() override;
    void setRecvRequest(bool waiting) override;
    void setDiscovered(const std::string& zorbelId) override;
    bool setLocalAccess(int level) override;
    bool setRemoteAccess(int level) override;
    void revokeAccess() override;
    bool saveIfDirty() override;

private:
    // The user's own group; null while the binding does not know the user.
    std::shared_ptr<TBuddyGroup> ownGroup();
    // Saves a peer action of the type for the contact's network user id.
    void savePeerAction(int type, const std::string& zorbelId);

    TBuddyMgr& _mgr;
    const std::string _userId;
    const std::string _contactId;
    TStatusEntryXML _status;
    bool _found = false;
    TLockGuard _contactLock;
    bool _dirty = false;
    TLoggerPtr _logger;
};
