#pragma once
#include "data/outlookitem.h"
#include "link/records/tcontact.h"
#include "platform/application.h"

#include <memory>
#include <string>

namespace wexmar {

// A contact item of the object model, with the safe view of it that gives
// its e-mail addresses: built into a "Contact" record and sent to the
// runtime. The constructor raises ComError when the safe view cannot be made.
class OutlookContact : public OutlookItem
{
public:
    OutlookContact(Application& application, std::shared_ptr<MailItem> item, TCliRuntimeAddin* client = nullptr);

    bool Update(bool bulk = false) override;
    bool Add(bool bulk = false) override;
    // A contact has no date: the time is ignored.
    bool IsRelevant(double) override { return IsValid(); }
    bool IsValid();
    std::string GetItemUid() override { return GetSrcId(); }
    std::string GetEntryId() override { return _item->EntryID(); }
    std::string GetSrcId() { return OutlookItem::GetItemUid(); }

    // The first non-empty address of e-mail 1, 2 and 3.
    std::string GetPrimaryEmail();
    // False, leaving the record alone, without a primary address.
    bool toXML(TContact& record);
    void FromRecord(const TContact& record);
    // The free/busy address; saved when the wrapper goes.
    void SetField(const std::string& freeBusyAddress);
    std::string GetFreeBusyAddress();

private:
    // An Exchange address is the part of its display name in parentheses.
    std::string EmailAddress(int n);
    std::string Text(uint32_t tag);
    void SetText(uint32_t tag, const std::string& value);

    std::shared_ptr<SafeContactItem> _safe;
};

}
