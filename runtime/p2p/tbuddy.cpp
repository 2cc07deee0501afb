/*
 * Changes one contact's sharing status and carries each change to what depends on it. Setters
 * alter the cached _status and set _dirty; saveIfDirty writes the row, at the latest from the
 * destructor. Access has two directions: local access makes the contact a member of the user's own
 * group, remote access makes the user a member of the contact's group. What the contact has to
 * hear is saved as a peer action marker and not sent from here.
 */
#include "p2p/tbuddy.h"

#include "core/truntimeseams.h"
#include "p2p/tbuddygroup.h"
#include "p2p/tbuddymgr.h"
#include "p2p/tclip2pcntrl_markers.h"
#include "p2p/tfreebusyfile.h"
#include "p2p/tp2p.h"
#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "xml/taccessrequest.h"
#include "xml/txmlfilestorage.h"

TBuddy::TBuddy(TBuddyMgr& mgr, const std::string& contactId)
    : _mgr(mgr),
      _userId(mgr.getUserId()),
      _contactId(contactId),
      _contactLock(TBuddyMgr::contactLock(contactId)),
      _logger(getLogger("Zorbel.RT.BD"))
{
    // Read in the body, when the member _contactLock already holds the contact's lock, so no other
    // buddy can change the row between this read and the write back.
    _found = TContactTable(_userId).readBuddyStatusById(_contactId, _status);
}

TBuddy::~TBuddy()
{
    // Members are destroyed after this body, so the lock is still held during the write. A failure
    // here is logged and the change is lost with the object.
    saveIfDirty();
}

bool TBuddy::isNetworkUser() const
{
    // Without an id there is nobody to reach: no peer action is made for it.
    return _status.onZorbel.get() && !getZorbelId().empty();
}

std::string TBuddy::getZorbelId() const
{
    return _status.zorbelID.get();
}

int TBuddy::getLocalAccessLevel() const
{
    // Level 0 means no access; the code here treats the other levels alike where membership is
    // concerned.
    return _status.localAccess.get();
}

int TBuddy::getRemoteAccessLevel() const
{
    return _status.remoteAccess.get();
}

void TBuddy::setSentRequestStatus(int state, const std::string& time)
{
    _status.sentRequest.value().state.set(state);
    _status.sentRequest.value().time = time;
    _dirty = true;
}

void TBuddy::clearSentRequest()
{
    // setDiscovered and revokeAccess look at whether this entry is present to decide if an access
    // request action is saved.
    _status.sentRequest.fromXML(nullptr);
    _dirty = true;
}

void TBuddy::setRecvRequest(bool waiting)
{
    // An unchanged flag leaves the row clean and saves a database write.
    if (_status.recvRequest.get() == waiting)
        return;
    _status.recvRequest.set(waiting);
    _dirty = true;
}

void TBuddy::setDiscovered(const std::string& zorbelId)
{
    // A contact already known with an id keeps it; a different id passed later is ignored.
    if (isNetworkUser() || zorbelId.empty())
        return;
    // The id names a folder of the user's account: only one that stays
    // inside it gets one (the last-update document keeps to the same rule).
    if (TFreeBusyFile::isFolderName(zorbelId))
        TXMLFileStorage::instance().makeDirectory(TXMLFileStorage::Network, _userId, zorbelId);
    else
        LOG4CXX_WARN(_logger, "no folder for the network user id \"" << zorbelId << "\" of contact " << _contactId);
    // Set before the steps below, which act on a contact that is now reachable.
    _status.onZorbel.set(true);
    _status.zorbelID = zorbelId;
    _dirty = true;
    // Access granted before the contact was discovered takes effect now. The notification is saved
    // even when ownGroup gives null because the binding does not know the user yet.
    if (getLocalAccessLevel() != 0) {
        if (std::shared_ptr<TBuddyGroup> group = ownGroup())
            group->addMember(zorbelId);
        savePeerAction(TPENDING_P2P_ACCESS_NOTIF, zorbelId);
    }
    // A request made while the contact had no id could not be sent, so its action is saved now.
    if (_status.sentRequest.isPresent())
        savePeerAction(TPENDING_P2P_ACCESS_REQUEST, zorbelId);
    savePeerAction(TPENDING_P2P_ACCESS_QUERY, zorbelId);
    LOG4CXX_DEBUG(_logger, "user discovered contactId=" << _contactId << ", tid=" << zorbelId);
    saveIfDirty();
}

bool TBuddy::setLocalAccess(int level)
{
    // The result tells whether the level changed. The new level is just cached here, and telling
    // the contact is left to the caller, as revokeAccess does.
    if (level == getLocalAccessLevel())
        return false;
    _status.localAccess.set(level);
    _dirty = true;
    LOG4CXX_DEBUG(_logger, "setting local access for " << _contactId << " to " << AccessLevelString(level));
    if (!isNetworkUser() || !_mgr.getBinding().hasLocalUser(_userId))
        return true;
    if (std::shared_ptr<TBuddyGroup> group = ownGroup()) {
        // Going from one non-zero level to another calls addMember again, which ignores a member
        // it already has.
        if (level != 0)
            group->addMember(getZorbelId());
        else
            group->removeMember(getZorbelId());
    }
    return true;
}

bool TBuddy::setRemoteAccess(int level)
{
    if (level == getRemoteAccessLevel())
        return false;
    _status.remoteAccess.set(level);
    _dirty = true;
    // Stored first, before the group and the mail client are told of the new level.
    saveIfDirty();

    TP2P& binding = _mgr.getBinding();
    std::shared_ptr<TBuddyGroup> group;
    // The group around the contact's data, in contrast to ownGroup; without an id there is none to
    // look up.
    if (!getZorbelId().empty())
        group = binding.getLocalBuddyGroup(_userId, getZorbelId());
    TFreeBusyFile file(_userId, _contactId);
    if (group) {
        const std::string ownId = binding.getZorbelIdOfUser(_userId);
        if (level != 0) {
            group->addMember(ownId);
        } else {
            group->removeMember(ownId);
            // With the stamp back at zero the old copy counts as older than whatever is heard, so
            // after access is granted again the next heartbeat leads to a new request.
            group->updateTimestamp(TTimestamp(0));
        }
    }
    const std::string srcId = TContactTable(_userId).getSrcId(_contactId);
    if (!srcId.empty()) {
        // A contact with access gets the address of its free/busy file; level 0 queues an empty
        // address.
        _mgr.getSeams().queueRemoteStatusChange(_userId, srcId, level != 0 ? file.getUrl() : std::string());
        if (level == 0)
            file.removeAll();
    }
    return true;
}

void TBuddy::revokeAccess()
{
    // Done before the network user check, because a request can be outstanding for a contact that
    // was not discovered.
    TAccessRequestTable::DbEntry outgoing(_userId, TAccessRequest::OUTGOING, _contactId);
    if (outgoing.exists())
        outgoing.remove();
    if (!isNetworkUser())
        return;
    const std::string zorbelId = getZorbelId();
    // Skipped when there was no access, so the contact gets no notification about a change that
    // did not happen.
    if (getLocalAccessLevel() != 0) {
        setLocalAccess(0);
        savePeerAction(TPENDING_P2P_ACCESS_NOTIF, zorbelId);
    }
    if (getRemoteAccessLevel() != 0)
        setRemoteAccess(0);
    if (_status.sentRequest.isPresent())
        savePeerAction(TPENDING_P2P_ACCESS_REQUEST, zorbelId);
}

bool TBuddy::saveIfDirty()
{
    if (!_dirty)
        return true;
    if (!TContactTable(_userId).writeBuddyStatus(_status)) {
        LOG4CXX_ERROR(_logger, "could not store the status of contact " << _contactId);
        // _dirty stays set, so a later call or the destructor tries the write again.
        return false;
    }
    _dirty = false;
    return true;
}

std::shared_ptr<TBuddyGroup> TBuddy::ownGroup()
{
    TP2P& binding = _mgr.getBinding();
    // Checked first because the group is looked up under the user's own network id, which comes
    // from the binding.
    if (!binding.hasLocalUser(_userId))
        return nullptr;
    return binding.getLocalBuddyGroup(_userId, binding.getZorbelIdOfUser(_userId));
}

void TBuddy::savePeerAction(int type, const std::string& zorbelId)
{
    switch (type) {
    case TPENDING_P2P_ACCESS_NOTIF:
        TCliP2PCntrl::AccessNotificationMarker(_userId, zorbelId).save();
        break;
    case TPENDING_P2P_ACCESS_REQUEST:
        TCliP2PCntrl::AccessRequestMarker(_userId, zorbelId).save();
        break;
    case TPENDING_P2P_ACCESS_QUERY:
        TCliP2PCntrl::AccessQueryMarker(_userId, zorbelId).save();
        break;
    default:
        LOG4CXX_ERROR(_logger, "no peer action of type " << type);
        break;
    }
}
