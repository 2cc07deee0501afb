/*
 * Sends the runtime what happens in the Calendar folder, through a short-lived OutlookAppointment
 * made for each event. The wrapper takes the add-in's clock and client, so the events must arrive
 * while the add-in is connected.
 */
#include "addin/calendaritemssink.h"

#include "addin/caddin.h"
#include "data/outlookappointment.h"
#include "host/load/initialload.h"
#include "host/utilities.h"
#include "platform/propertysets.h"

namespace wexmar {

int CalendarItemsSink::ResponseStatus(MailItem& item)
{
    PropValue value;
    // An item without the property counts as None, which ItemAdded treats like an appointment the
    // user made.
    if (Utilities::GetNamedPropertyValue(item.Properties(), PropertySets::kAppointment, PropertySets::kResponseStatus,
                                         PT_LONG, value) != S_OK_RESULT)
        return None;
    return static_cast<int>(value.number);
}

void CalendarItemsSink::ItemAdded(const std::shared_ptr<MailItem>& item)
{
    if (!item->AsAppointment())
        return;
    OutlookAppointment appointment(item, addin().Clock(), &addin().client());
    const int response = ResponseStatus(*item);
    // Tentative, Accepted and Declined (2, 3 and 4) pass this test: the user has already answered,
    // so the item goes out as a change.
    if (response != None && response != Organized && response != NotResponded) {
        appointment.Update(false);
        return;
    }
    appointment.Add(false);
    // Made for the runtime's CalendarEvent command: its invitations are out.
    if (addin().TakeCreatedAppointment(appointment.GetGlobalObjectId()))
        appointment.SetInvitesSent();
}

void CalendarItemsSink::ItemChanged(const std::shared_ptr<MailItem>& item)
{
    if (initialLoadRunning.load() || !item->AsAppointment())
        return;
    OutlookAppointment(item, addin().Clock(), &addin().client()).Update(false);
}

}
