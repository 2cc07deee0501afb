#pragma once
#include <string>

namespace wexmar {

// The safe view of an appointment item that the mail client's security
// guard does not stop: its recipients, added as typed and resolved against
// the address book. Indexes count from 1.
class SafeAppointmentItem
{
public:
    virtual ~SafeAppointmentItem() = default;
    // The new recipient's index.
    virtual int AddRecipient(const std::string& text) = 0;
    // Without a dialog; false when the text names nobody.
    virtual bool ResolveRecipient(int index) = 0;
    virtual void RemoveRecipient(int index) = 0;
};

// The safe view of the session's current user: texts of its dispatch
// interface by position (11 and 19 are the ones the add-in reads).
class SafeCurrentUser
{
public:
    virtual ~SafeCurrentUser() = default;
    // "" at other positions.
    virtual std::u16string Text(int position) = 0;
};

}
