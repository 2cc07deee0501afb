#pragma once
#include "platform/appointmentitem.h"
#include "platform/propertyobject.h"

#include <string>

namespace wexmar {

// An item of the object model as a folder's items collection gives it: its
// entry id ("" until first saved), its type, its properties as a message and
// its user properties. Changes stay with the object until Save.
class MailItem
{
public:
    enum Type { Appointment = 1, Contact = 2, Mail = 3 };

    virtual ~MailItem() = default;
    virtual std::string EntryID() = 0;
    virtual int ItemType() = 0;
    virtual PropertyObject& Properties() = 0;
    // "" when missing.
    virtual std::string UserProperty(const std::string& name) = 0;
    virtual HResult SetUserProperty(const std::string& name, const std::string& value) = 0;
    virtual HResult Save() = 0;
    // Shows the item in a window of its own, without waiting for it to close.
    virtual HResult Display() = 0;
    // Local automation dates; 0 when the item has none.
    virtual double LastModificationTime() = 0;
    virtual double CreationTime() = 0;
    // The item as an appointment, owned by the item; null for other types.
    virtual AppointmentItem* AsAppointment() = 0;
    // Moves the item to Deleted Items under a new entry id; an item there
    // is removed for good.
    virtual HResult Delete() = 0;
};

}
