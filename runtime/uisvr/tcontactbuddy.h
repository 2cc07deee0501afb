#pragma once
// The sharing status of one contact of a local user, read from and written
// back to the contact's "Contacts" row. The browser verbs change a contact's
// access levels and request flags through it until the peer network keeps
// its own buddy objects.
#include "xml/tstatusentryxml.h"

#include <memory>
#include <string>

class TContactBuddy
{
public:
    // Null when the user has no contact of that id.
    static std::unique_ptr<TContactBuddy> find(const std::string& userId, const std::string& contactId);

    std::string getContactId() const { return _status.contactID.get(); }
    // The contact's network user id; "" when none.
    std::string getZorbelId() const { return _status.zorbelID.get(); }
    // Known as a user of the network, with an id to reach it by.
    bool isNetworkUser() const { return _status.onZorbel.get() && !getZorbelId().empty(); }
    int getLocalAccess() const { return _status.localAccess.get(); }
    const TStatusEntryXML& getStatus() const { return _status; }

    // False when the level is already that; otherwise stores it at once.
    bool setLocalAccess(int level);
    // The contact is a network user with that id; stored at once.
    void setDiscovered(const std::string& zorbelId);
    // These mark the status changed; saveIfDirty writes it.
    void setSentRequestStatus(int state, const std::string& time);
    void clearSentRequest();
    void setRecvRequest(bool waiting);
    // Writes the status when it was changed; true when nothing failed.
    bool saveIfDirty();

private:
    explicit TContactBuddy(const std::string& userId) : _userId(userId) {}

    std::string _userId;
    TStatusEntryXML _status;
    bool _dirty = false;
};
