#pragma once
#include <string>

// Exclusive access to one contact's sharing status for the length of one
// operation: the contact's lock is held from the moment the object is handed
// out until it is destroyed, and a status still changed then is written back.
// Got from the user's TIfBuddyMgr.
class TIfBuddy
{
public:
    virtual ~TIfBuddy() = default;

    virtual std::string getContactId() const = 0;
    virtual bool isNetworkUser() const = 0;
    // The contact's network user id; "" when none.
    virtual std::string getZorbelId() const = 0;
    // What the user grants the contact.
    virtual int getLocalAccessLevel() const = 0;
    // What the contact grants the user.
    virtual int getRemoteAccessLevel() const = 0;

    // These mark the status changed; the release (or saveIfDirty) writes it.
    virtual void setSentRequestStatus(int state, const std::string& time) = 0;
    virtual void clearSentRequest() = 0;
    virtual void setRecvRequest(bool waiting) = 0;

    // The contact turned out to be a network user with that id: stored at
    // once, with the peer actions this asks for.
    virtual void setDiscovered(const std::string& zorbelId) = 0;
    // False when the level is already that; else true, with the memberships
    // of the user's own group moved.
    virtual bool setLocalAccess(int level) = 0;
    // False when the level is already that; else true, stored at once, with
    // the memberships of the contact's group and the mail client told.
    virtual bool setRemoteAccess(int level) = 0;
    // Withdraws all access between the user and the contact (the contact is
    // being deleted).
    virtual void revokeAccess() = 0;
    // Writes the status when it was changed; true when nothing failed.
    virtual bool saveIfDirty() = 0;
};
