/*
 * Builds a contact record from an Outlook contact item and sends it to the runtime, and writes
 * record fields and a free/busy address back to the item. Names go through the item's MAPI
 * properties, while e-mail addresses are read through the safe contact item made in the
 * constructor. Add and Update check for a valid primary address before they build and send the
 * record.
 */
#include "data/outlookcontact.h"

#include "data/comerror.h"
#include "client/tcliruntimeaddin.h"
#include "host/utilities.h"
#include "platform/comabi.h"
#include "platform/propertysets.h"

#include <strings.h>

namespace wexmar {

OutlookContact::OutlookContact(Application& application, std::shared_ptr<MailItem> item, TCliRuntimeAddin* client)
    : OutlookItem(std::move(item), client), _safe(application.CreateSafeContactItem(_item))
{
    // Thrown here so that the other methods can use the safe item without a null check.
    if (!_safe)
        throw ComError(E_POINTER_RESULT, "Redemption.SafeContactItem cannot be made");
}

std::string OutlookContact::Text(uint32_t tag)
{
    PropValue value;
    return _item->Properties().getProp(tag, value) == S_OK_RESULT ? value.text : std::string();
}

void OutlookContact::SetText(uint32_t tag, const std::string& text)
{
    PropValue value;
    value.tag = tag;
    value.text = text;
    _item->Properties().setProp(value);
}

std::string OutlookContact::EmailAddress(int n)
{
    std::u16string type;
    _safe->Email(n, SafeContactItem::AddressType, type);
    // An "EX" entry holds an Exchange directory name instead of an SMTP address, so its address is
    // sought in the display name. The type is compared without regard to case.
    if (::strcasecmp(Utilities::UTF16ToUTF8(type).c_str(), "EX") != 0) {
        std::u16string address;
        _safe->Email(n, SafeContactItem::Address, address);
        return Utilities::UTF16ToUTF8(address);
    }
    std::u16string shown;
    _safe->Email(n, SafeContactItem::DisplayName, shown);
    const std::string name = Utilities::UTF16ToUTF8(shown);
    const size_t open = name.find('(');
    const size_t close = open == std::string::npos ? std::string::npos : name.find(')', open + 1);
    // The whole name is returned unless the first "(" has a ")" after it and none before it. For
    // "Name (address)", open is 5 and close is 13, so 7 characters from position 6 are taken:
    // "address". A text such as "a) (b)" comes back whole.
    if (close == std::string::npos || name.find(')') < open)
        return name;
    return name.substr(open + 1, close - open - 1);
}

std::string OutlookContact::GetPrimaryEmail()
{
    for (int n = 1; n <= 3; ++n) {
        const std::string address = EmailAddress(n);
        if (!address.empty())
            return address;
    }
    return std::string();
}

bool OutlookContact::IsValid()
{
    return Utilities::IsValidEmailAddress(GetPrimaryEmail());
}

bool OutlookContact::toXML(TContact& record)
{
    const std::string primary = Utilities::RemoveNewlines(GetPrimaryEmail());
    // Checks only that there is an address, not that it is valid; Add and Update test that through
    // IsValid beforehand.
    if (primary.empty())
        return false;
    record.email.pri.set(primary);
    for (int n = 2; n <= 3; ++n) {
        const std::string address = EmailAddress(n);
        // With e-mail 1 empty the primary comes from 2 or 3, and this comparison keeps it from
        // being listed again as an alternate.
        if (address.empty() || address == primary)
            continue;
        record.email.alts.resize(1);
        record.email.alts.at(record.email.alts.size() - 1).set(Utilities::RemoveNewlines(address));
    }
    const std::string first = Utilities::RemoveNewlines(Text(PR_GIVEN_NAME_W));
    const std::string middle = Utilities::RemoveNewlines(Text(PR_MIDDLE_NAME_W));
    // The middle name is sent as part of the first name: "Ann" and "Marie" give "Ann Marie".
    record.firstName.set(middle.empty() ? first : first + " " + middle);
    record.lastName.set(Utilities::RemoveNewlines(Text(PR_SURNAME_W)));
    record.srcID.set(GetSrcId());
    const std::string id = GetUserProperty();
    if (!id.empty())
        record.contactID.set(id);
    return true;
}

bool OutlookContact::Add(bool)
{
    // A contact without a valid address is not sent, and that counts as success.
    if (!IsValid())
        return true;
    TContact record;
    toXML(record);
    NoteModificationTime();
    // A contact that already carries a runtime id is only tied to its source id, not added again.
    // toXML has set contactID from the same user property, so it is filled on this path.
    const bool sent = GetUserProperty().empty() ? client().addContact(record)
                                                : client().updateContactSrcId(record.contactID.get(),
                                                                              record.srcID.get());
    if (!sent)
        return false;
    ClearModificationTime();
    return true;
}

bool OutlookContact::Update(bool)
{
    // A contact that has lost its valid address is removed from the runtime, and the result is
    // that of the delete.
    if (!IsValid())
        return client().deleteContact(GetSrcId());
    TContact record;
    toXML(record);
    NoteModificationTime();
    if (!client().updateContact(record))
        return false;
    ClearModificationTime();
    return true;
}

void OutlookContact::FromRecord(const TContact& record)
{
    SetText(PR_GIVEN_NAME_W, record.firstName.get());
    SetText(PR_SURNAME_W, record.lastName.get());
    uint32_t tag = 0;
    if (_item->Properties().namedTag(PropertySets::kAddress, PropertySets::kEmail1Address, true, tag) ==
        S_OK_RESULT)
        SetText(tag | PT_STRING8, record.email.pri.get());
}

void OutlookContact::SetField(const std::string& freeBusyAddress)
{
    uint32_t tag = 0;
    if (_item->Properties().namedTag(PropertySets::kAddress, PropertySets::kFreeBusyLocation, true, tag) ==
        S_OK_RESULT)
        SetText(tag | PT_UNICODE, freeBusyAddress);
    // SetText only writes the property and leaves this flag alone, so it is set here for the later
    // save; FromRecord does not set it.
    _dirty = true;
}

std::string OutlookContact::GetFreeBusyAddress()
{
    uint32_t tag = 0;
    if (_item->Properties().namedTag(PropertySets::kAddress, PropertySets::kFreeBusyLocation, false, tag) !=
        S_OK_RESULT)
        return std::string();
    return Text(tag | PT_UNICODE);
}

}
