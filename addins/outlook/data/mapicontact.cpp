/*
 * Fills a contact's fields from a Contacts table row or a runtime record, and passes them to the
 * runtime as an add, an update or a delete. FromRow or FromRecord has to run first; Add and Update
 * then build a fresh record through ToRecord and hand it to the client. Only addresses that
 * Utilities accepts count, and having none makes Add refuse and Update delete.
 */
#include "data/mapicontact.h"

#include "data/itemlink.h"
#include "host/deleteditems.h"
#include "host/utilities.h"

namespace wexmar {

MAPIContact::MAPIContact(const TLoggerPtr& logger, const PropertyTagSet& tags, TCliRuntimeAddin* client)
    : MAPIItem(logger, tags), _client(client)
{
}

TCliRuntimeAddin& MAPIContact::client()
{
    return RuntimeClient(_client);
}

HResult MAPIContact::FromRow(const ContentsTable::Row& row)
{
    const HResult base = MAPIItem::FromRow(row);
    if (base != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "MAPIItem::FromRow failed");
        return base;
    }
    // A zero tag is not looked up at all; it gives an empty text, just as a column missing from
    // the row does.
    const auto text = [&](uint32_t tag) {
        const PropValue* value = tag ? Utilities::GetRowProperty(row, tag) : nullptr;
        return value ? value->text : std::string();
    };
    // The base read "ZorbelID" into the unique id already.
    for (int n = 0; n < 3; ++n)
        _email[n] = text(_tags.email[n]);
    // The stand-in keeps Unicode texts as UTF-8.
    _firstName = Utilities::GetRowProperty(row, PR_GIVEN_NAME_W) ? text(PR_GIVEN_NAME_W) : text(PR_GIVEN_NAME_A);
    _lastName = Utilities::GetRowProperty(row, PR_SURNAME_W) ? text(PR_SURNAME_W) : text(PR_SURNAME_A);
    return S_OK_RESULT;
}

std::vector<std::string> MAPIContact::ValidEmails() const
{
    std::vector<std::string> valid;
    for (const std::string& email : _email)
        if (Utilities::IsValidEmailAddress(email))
            valid.push_back(email);
    return valid;
}

HResult MAPIContact::ToRecord(TContact& record)
{
    const std::vector<std::string> valid = ValidEmails();
    if (valid.empty())
        return E_FAIL_RESULT;
    // The primary is the first valid address, not simply e-mail 1: with e-mail 1 empty and e-mail
    // 2 valid, e-mail 2 becomes the primary.
    record.email.pri.set(Utilities::RemoveNewlines(valid[0]));
    for (size_t i = 1; i < valid.size(); ++i) {
        record.email.alts.resize(1);
        record.email.alts.at(record.email.alts.size() - 1).set(Utilities::RemoveNewlines(valid[i]));
    }
    record.firstName.set(Utilities::RemoveNewlines(_firstName));
    record.lastName.set(Utilities::RemoveNewlines(_lastName));
    record.srcID.set(_entryId);
    return S_OK_RESULT;
}

HResult MAPIContact::FromRecord(const TContact& record)
{
    _entryId = record.srcID.isPresent() ? record.srcID.get() : std::string();
    _uniqueId = record.contactID.isPresent() ? record.contactID.get() : std::string();
    // Cleared first because the lines below write only the addresses the record has; a reused
    // object would otherwise keep old ones.
    for (std::string& email : _email)
        email.clear();
    _firstName = record.firstName.get();
    _lastName = record.lastName.get();
    if (!record.email.pri.get().empty())
        _email[0] = record.email.pri.get();
    // Alternates 0 and 1 go to slots 1 and 2; further ones are dropped, as there are three slots.
    for (size_t i = 0; i < record.email.alts.size() && i < 2; ++i)
        _email[i + 1] = record.email.alts.at(i).get();
    return S_OK_RESULT;
}

HResult MAPIContact::Add()
{
    // ToRecord fails only without a valid address, so after this check its result can be ignored.
    if (!HasValidEmail())
        return E_FAIL_RESULT;
    TContact record;
    ToRecord(record);
    // A one-character id is no runtime id.
    const bool sent = _uniqueId.size() > 1 ? client().updateContactSrcId(_uniqueId, record.srcID.get())
                                           : client().addContact(record);
    return sent ? S_OK_RESULT : E_FAIL_RESULT;
}

HResult MAPIContact::Delete()
{
    if (client().deleteContact(_entryId))
        return S_OK_RESULT;
    // Only a delete that failed because the runtime is down is put in the deleted items; the
    // caller gets a failure either way.
    if (!client().isRuntimeUp())
        DeletedItems(DeletedItems::Contacts).Add(_entryId);
    return E_FAIL_RESULT;
}

HResult MAPIContact::Update()
{
    if (!HasValidEmail())
        return Delete();
    TContact record;
    ToRecord(record);
    return client().updateContact(record) ? S_OK_RESULT : E_FAIL_RESULT;
}

}
