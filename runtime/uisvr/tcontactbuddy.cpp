/*
 * Loads one contact's sharing status, changes it in memory and writes it back to the user's
 * contact table. Each setter marks the status dirty; setLocalAccess and setDiscovered save at
 * once, while the request setters leave the write to a later saveIfDirty, so several changes can
 * share one write.
 */
#include "uisvr/tcontactbuddy.h"

#include "log/tlogger.h"
#include "tables/tcontacttable.h"

namespace {
const TLoggerPtr& buddyLogger()
{
    static TLoggerPtr logger = getLogger("UI.SVR");
    return logger;
}
}

std::unique_ptr<TContactBuddy> TContactBuddy::find(const std::string& userId, const std::string& contactId)
{
    LOG4CXX_DEBUG(buddyLogger(), "buddymgr getting buddy " << contactId);
    if (userId.empty() || contactId.empty())
        return nullptr;
    std::unique_ptr<TContactBuddy> buddy(new TContactBuddy(userId));
    // Fills the status in place; when no row can be read, the half-made buddy is dropped and the
    // caller gets null.
    if (!TContactTable(userId).readBuddyStatusById(contactId, buddy->_status))
        return nullptr;
    return buddy;
}

bool TContactBuddy::setLocalAccess(int level)
{
    if (_status.localAccess.get() == level)
        return false;
    _status.localAccess.set(level);
    LOG4CXX_DEBUG(buddyLogger(), "setting local access for " << getContactId() << " to " << level);
    _dirty = true;
    saveIfDirty();
    return true;
}

void TContactBuddy::setDiscovered(const std::string& zorbelId)
{
    LOG4CXX_DEBUG(buddyLogger(), "user discovered contactId=" << getContactId() << ", tid=" << zorbelId);
    _status.zorbelID = zorbelId;
    _status.onZorbel.set(true);
    _dirty = true;
    saveIfDirty();
}

void TContactBuddy::setSentRequestStatus(int state, const std::string& time)
{
    _status.sentRequest.value().state.set(state);
    _status.sentRequest.value().time = time;
    _dirty = true;
}

void TContactBuddy::clearSentRequest()
{
    _status.sentRequest.fromXML(nullptr);
    _dirty = true;
}

void TContactBuddy::setRecvRequest(bool waiting)
{
    _status.recvRequest.set(waiting);
    _dirty = true;
}

bool TContactBuddy::saveIfDirty()
{
    if (!_dirty)
        return true;
    if (!TContactTable(_userId).writeBuddyStatus(_status)) {
        LOG4CXX_ERROR(buddyLogger(), "could not store the status of contact " << getContactId());
        return false;
    }
    // Reached after a successful write alone, so a failed one leaves the status dirty and the next
    // call tries again.
    _dirty = false;
    return true;
}
