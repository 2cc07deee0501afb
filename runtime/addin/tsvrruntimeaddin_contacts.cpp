/*
 * Keeps the user's Contacts table in step with the mail client's contacts. Requests may name a
 * contact by the mail client's id, so updates and deletions first resolve it to the row's own
 * ContactID and work on that row. An update is merged with the stored record before it is saved,
 * and a deletion also clears the group memberships and access that hang on the contact. Contacts
 * made on the runtime's side have no SrcID until the add-in reports one.
 */
#include "addin/tsvrruntimeaddin_contacts.h"

#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "database/tpendingaction.h"
#include "log/tassert.h"
#include "tables/tcontacttable.h"
#include "tables/tgroupinfotable.h"
#include "tables/tgroupmembertable.h"
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"
#include "xml/tcontactsrcidupdatexml.h"
#include "xml/tstatusentryxml.h"

std::string TSvrRuntimeAddin::ContactUpdateBase::userOf(Noun* noun)
{
    return sessionNounOf(noun, logger()).getUserId();
}

// A match as SrcID wins over a match as ContactID. For a row with ContactID c1 and SrcID s9, both
// "s9" and "c1" give "c1"; an id that fits neither gives an empty string, which callers treat as
// unknown.
std::string TSvrRuntimeAddin::ContactUpdateBase::resolveContactId(const std::string& userId, const std::string& id)
{
    // Without this, an empty id could match a contact that has no SrcID yet.
    if (id.empty())
        return std::string();
    TContactTable table(userId);
    const std::string bySrcId = table.selectKeyColumn(0, TContactTable::keyCondition(1, id).text());
    if (!bySrcId.empty())
        return bySrcId;
    return TContactTable::DbEntry(userId, 0, id).exists() ? id : std::string();
}

// Swaps the two addresses so that neither is lost: with a stored primary of A, an incoming primary
// B and alternates C, A, the result is primary A and alternates C, B. If the stored address is not
// among the alternates, the mail client has dropped it and the incoming primary stands.
void TSvrRuntimeAddin::ContactUpdateBase::keepStoredPrimaryEmail(const TContact& stored, TContact& incoming)
{
    const std::string kept = stored.email.pri.get();
    const std::string primary = incoming.email.pri.get();
    if (kept == primary)
        return;
    for (std::size_t i = 0; i < incoming.email.alts.size(); ++i) {
        if (incoming.email.alts.at(i).get() == kept) {
            incoming.email.alts.at(i) = primary;
            incoming.email.pri = kept;
            return;
        }
    }
}

// One filled part counts as a new name, and then the empty part is taken over too; the stored name
// returns only when both parts are empty.
void TSvrRuntimeAddin::ContactUpdateBase::keepStoredName(const TContact& stored, TContact& incoming)
{
    if (!incoming.firstName.get().empty() || !incoming.lastName.get().empty())
        return;
    incoming.firstName = stored.firstName.get();
    incoming.lastName = stored.lastName.get();
}

// Changes the caller's record in place. The stored contact has to be loaded before the save, as
// the save writes to the same row the merge reads from.
void TSvrRuntimeAddin::ContactUpdateBase::update(const std::string& userId, const std::string& id, TContact& record)
{
    std::string contactId = resolveContactId(userId, id);
    if (!contactId.empty()) {
        TContact stored;
        TContactTable::DbEntry entry(userId, 0, contactId);
        TSerialXML::load(entry, stored);
        keepStoredPrimaryEmail(stored, record);
        keepStoredName(stored, record);
    } else {
        // No row matches, so the record is stored as a new contact, under its own ContactID if it
        // has one and otherwise under the given id. With both empty nothing is stored.
        contactId = record.contactID.isPresent() && !record.contactID.get().empty() ? record.contactID.get() : id;
    }
    if (contactId.empty())
        return;
    // The record may arrive with another ContactID; it is overwritten so that record and row agree
    // on the key.
    record.contactID.set(contactId);
    TContactTable::DbEntry entry(userId, 0, contactId);
    TSerialXML::save(entry, record);
}

// The order matters: memberships and access are taken away while the contact still exists, and its
// status is read before the row goes, because the network id found there is needed afterwards.
int TSvrRuntimeAddin::ContactDeleteBase::deleteContact(const std::string& userId, const std::string& id)
{
    const std::string contactId = ContactUpdateBase::resolveContactId(userId, id);
    if (contactId.empty())
        return StatusNotFound;
    TGroupMemberTable::removeContactFromAllGroups(userId, contactId);
    TStatusEntryXML status;
    TContactTable(userId).readBuddyStatusById(contactId, status);
    const std::string zorbelId = status.zorbelID.get();
    TRuntimeSeams& seams = TRuntimeRoot::instance().getSeams();
    seams.revokeContactAccess(userId, contactId);
    TContactTable::DbEntry(userId, 0, contactId).remove();
    // Without a network id there is nothing under which pending actions could be found.
    if (zorbelId.empty())
        return StatusSuccess;
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId);
    // The actions stored for this network id are run at once only when the user is connected;
    // otherwise this method leaves them stored.
    if (seams.peerHasLocalUser(userId) && machine && machine->isConnected())
        TPendingAction::executeAll(TPendingAction::findByItemId(userId, zorbelId));
    else
        LOG4CXX_DEBUG(logger(), "can't send messages now...\n");
    return StatusSuccess;
}

int TSvrRuntimeAddin::ContactPost::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = userOf(noun);
    TContact record;
    if (request.hasBody(record))
        request.getBody(&record, 0);
    const std::string srcId = record.srcID.isPresent() ? record.srcID.get() : std::string();
    // The add-in always names the item; a contact without it could never be
    // matched with its item again.
    if (srcId.empty()) {
        LOG4CXX_WARN(logger(), "contact without a src id refused");
        return StatusBadRequest;
    }
    // Tested after the src id, so a record without one is refused even when the session has ended.
    if (userId.empty())
        return StatusSuccess;
    if (!record.contactID.isPresent() || record.contactID.get().empty())
        record.contactID.set(srcId);
    TContactTable::DbEntry entry(userId, 0, srcId);
    // A contact already there is not overwritten by a repeated post, but the user query below is
    // stored and run again.
    if (!entry.exists()) {
        TSerialXML::save(entry, record);
        TGroupInfoTable(userId).touch();
    }
    if (std::unique_ptr<TPendingAction> query =
            TPendingAction::make(TPENDING_WEB_QUERY_USER, userId, record.contactID.get()))
        query->saveAndExecute();
    LOG4CXX_DEBUG(logger(), "added contact " << record.email.pri.get() << " with src id: " << srcId);
    return StatusSuccess;
}

int TSvrRuntimeAddin::ContactPostMultiple::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = userOf(noun);
    if (userId.empty())
        return StatusSuccess;
    TContactList posted;
    if (request.hasBody(posted))
        request.getBody(&posted, 0);
    // One record without a src id would fail the whole batch's check: it
    // alone is left out.
    TContactList contacts;
    for (std::size_t i = 0; i < posted.size(); ++i) {
        TContact& contact = posted.at(i);
        if (!contact.srcID.isPresent() || contact.srcID.get().empty()) {
            LOG4CXX_WARN(logger(), "contact without a src id left out of the batch");
            continue;
        }
        // A ContactID sent in a batch is replaced by the src id, whereas the single post keeps one
        // that is present.
        contact.contactID.set(contact.srcID.get());
        contacts.addCopy(contact);
    }
    {
        TContactTable::DbEntries entries(userId, std::string());
        TSerialXML::save(entries, contacts);
    }
    // Shown after the save, so the progress moves on only once the batch has been written.
    showProgress(userId, request, "Contacts");
    return StatusSuccess;
}

int TSvrRuntimeAddin::UpdateContactSrcIdPost::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = userOf(noun);
    if (userId.empty())
        return StatusSuccess;
    TSrcIDUpdateList updates;
    if (request.hasBody(updates))
        request.getBody(&updates, 0);
    TContactTable table(userId);
    TRuntimeSeams& seams = TRuntimeRoot::instance().getSeams();
    for (std::size_t i = 0; i < updates.size(); ++i) {
        const std::string contactId = updates.at(i).contactID.get();
        const std::string srcId = updates.at(i).srcID.get();
        // The SrcID is written first and for each entry, whether or not a status can be read for
        // the contact.
        table.setSrcId(contactId, srcId);
        TStatusEntryXML status;
        // Only a contact with some remote access has a free/busy address to pass on. The change is
        // queued under the new SrcID, the id by which the mail client knows the contact.
        if (table.readBuddyStatusById(contactId, status) && status.remoteAccess.get() != ACCESS_NONE)
            seams.queueRemoteStatusChange(userId, srcId, seams.contactFreeBusyUrl(userId, contactId));
    }
    return StatusSuccess;
}

int TSvrRuntimeAddin::ContactUpdateMultiple::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = userOf(noun);
    if (userId.empty())
        return StatusSuccess;
    TContactList contacts;
    if (request.hasBody(contacts))
        request.getBody(&contacts, 0);
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        TContact& contact = contacts.at(i);
        // Without a src id the update gets an empty id: nothing is resolved or merged, and the
        // record is saved under its own ContactID or, lacking that, skipped.
        update(userId, contact.srcID.isPresent() ? contact.srcID.get() : std::string(), contact);
    }
    return StatusSuccess;
}

int TSvrRuntimeAddin::ContactUpdate::execute(Noun* noun, TRequest& request, TResponse&)
{
    UniqueIdNoun& iNoun = uniqueIdNounOf(noun, logger());
    const std::string userId = iNoun.getUserId();
    if (userId.empty())
        return StatusSuccess;
    TContact record;
    if (request.hasBody(record))
        request.getBody(&record, 0);
    update(userId, iNoun.getUniqueId(), record);
    return StatusSuccess;
}

int TSvrRuntimeAddin::ContactDelete::execute(Noun* noun, TRequest&, TResponse&)
{
    UniqueIdNoun& iNoun = uniqueIdNounOf(noun, logger());
    const std::string userId = iNoun.getUserId();
    // An ended session is "not found" here, while the list deletion reports success for it.
    if (userId.empty())
        return StatusNotFound;
    return deleteContact(userId, iNoun.getUniqueId());
}

int TSvrRuntimeAddin::ContactDeleteMultiple::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = sessionNounOf(noun, logger()).getUserId();
    if (userId.empty())
        return StatusSuccess;
    TContactIdList ids;
    if (request.hasBody(ids))
        request.getBody(&ids, 0);
    // The single results are dropped, so an id that is not found does not keep the rest from being
    // deleted.
    for (std::size_t i = 0; i < ids.size(); ++i)
        deleteContact(userId, ids.at(i).get());
    return StatusSuccess;
}

// A contact counts as new while its SrcID is empty; once UpdateContactSrcIdPost has stored one, it
// no longer appears here. An ended session gets an empty list and success.
int TSvrRuntimeAddin::NewContactsGet::execute(Noun* noun, TRequest&, TResponse& response)
{
    const std::string userId = sessionNounOf(noun, logger()).getUserId();
    TContactList contacts;
    if (!userId.empty()) {
        TContactTable::DbEntries entries(userId, TContactTable::srcIdEmptyCondition().text());
        TSerialXML::load(entries, contacts);
    }
    response.setBody(contacts);
    return StatusSuccess;
}
