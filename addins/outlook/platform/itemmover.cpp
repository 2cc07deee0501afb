/*
 * Finds an item by entry id and either erases it, when it already lies in Deleted Items, or moves
 * it there. It changes only the MailboxFile it is given; the caller stores it.
 */
#include "platform/itemmover.h"

#include "platform/datemath.h"
#include "platform/mailfolder.h"
#include "platform/mailitem.h"

namespace wexmar {

namespace {
const char* className(int kind)
{
    return kind == MailItem::Contact ? "IPM.Contact" : kind == MailItem::Appointment ? "IPM.Appointment" : "IPM.Note";
}
}

int ItemMover::kindOf(const MailboxItem& item)
{
    const auto found = item.props.find(PR_MESSAGE_CLASS_W);
    if (found != item.props.end()) {
        // Only an exact class name counts. A longer one such as "IPM.Note.Custom" falls through to
        // the choice by folder.
        for (int kind : {MailItem::Contact, MailItem::Appointment, MailItem::Mail})
            if (found->second.text == className(kind))
                return kind;
    }
    if (item.folder == MailFolder::Contacts)
        return MailItem::Contact;
    return item.folder == MailFolder::DeletedItems ? MailItem::Mail : MailItem::Appointment;
}

bool ItemMover::deleteItem(MailboxFile& file, const std::string& entryId, std::string& newId)
{
    newId.clear();
    for (auto it = file.items.begin(); it != file.items.end(); ++it) {
        MailboxItem& item = **it;
        if (item.entryId != entryId)
            continue;
        if (item.folder == MailFolder::DeletedItems) {
            file.items.erase(it);
            return true;
        }
        // Changed as a copy: the old one may be shared with earlier loads.
        *it = std::make_shared<MailboxItem>(item);
        // Passes the new copy and not item, which refers to the replaced object and may be gone by
        // now.
        return moveToDeletedItems(file, **it, newId);
    }
    return false;
}

bool ItemMover::moveToDeletedItems(MailboxFile& file, MailboxItem& item, std::string& newId)
{
    PropValue kind;
    kind.tag = PR_MESSAGE_CLASS_W;
    // Must come before the folder changes: an item from Contacts without a class is a contact
    // here, but would be taken for mail once it lies in Deleted Items. The written class keeps its
    // kind from then on.
    kind.text = className(kindOf(item));
    item.props[kind.tag] = kind;
    item.folder = MailFolder::DeletedItems;
    // A store gives an item a new entry id when it moves it.
    newId = file.newEntryId();
    item.entryId = newId;
    PropValue id;
    id.tag = PR_ENTRYID;
    // The id property holds the same id as bytes, two hex digits each: "0A1F" becomes 0x0A, 0x1F.
    for (size_t i = 0; i + 1 < newId.size(); i += 2)
        id.bytes.push_back(static_cast<uint8_t>(std::stoul(newId.substr(i, 2), nullptr, 16)));
    item.props[id.tag] = id;
    PropValue changed;
    changed.tag = PR_LAST_MODIFICATION_TIME;
    // The move counts as a modification, so a filter by modification time finds the item again.
    changed.number = static_cast<int64_t>(DateMath::fileTimeFromSeconds(file.nowUtc));
    item.props[changed.tag] = changed;
    return true;
}

}
