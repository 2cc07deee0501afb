/*
 * Sorts what arrives in the folder by kind and lets the matching handler pass on the deletion.
 */
#include "addin/deleteditemssink.h"

#include "addin/caddin.h"
#include "data/outlookappointment.h"

namespace wexmar {

void DeletedItemsSink::ItemAdded(const std::shared_ptr<MailItem>& item)
{
    const int kind = item->ItemType();
    if (kind == MailItem::Contact) {
        OnContactDeleted(item);
    } else if (item->AsAppointment()) {
        OutlookAppointment(item, addin().Clock(), &addin().client()).OnDelete();
    } else if (kind == MailItem::Mail) {
        PropValue subject;
        // The conditions run left to right, so a mail is deleted only after its subject was read
        // and matched exactly.
        if (item->Properties().getProp(PR_SUBJECT_W, subject) == S_OK_RESULT && subject.text == kMarkerSubject &&
            item->Delete() != S_OK_RESULT)
            LOG4CXX_ERROR(logger(), "Failed to remove the marker mail");
    }
}

}
