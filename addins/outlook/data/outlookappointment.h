#pragma once
#include "data/appointmentxml.h"
#include "data/outlookitem.h"
#include "link/records/tmeeting.h"
#include "platform/application.h"
#include "platform/hostclock.h"

namespace wexmar {

// An appointment item of the object model: converted into events and sent
// to the runtime as an add, an update or a delete, given a global object id
// (its uid) and marked as having sent its invitations. The item must be an
// appointment (MailItem::AsAppointment); the clock must outlive the wrapper.
class OutlookAppointment : public OutlookItem
{
public:
    OutlookAppointment(std::shared_ptr<MailItem> item, HostClock& clock, TCliRuntimeAddin* client = nullptr);

    void toXML(TCalendarEventList* events);
    bool Add(bool bulk) override;
    bool Update(bool bulk) override;
    bool OnDelete();
    // Whether it (or its pattern) ends at or after the start of the week of
    // a local date, Sunday 00:00: the start of the conversion's window.
    bool IsRelevant(double date) override;
    // The global object id as lower-case hex, else the entry id; lower case.
    std::string GetItemUid() override;
    std::string GetEntryId() override { return _item->EntryID(); }
    // Gives the item one made from its entry id when it has none.
    std::string GetGlobalObjectId();
    // Writes one of the iCalendar form made from the user property "ZorbelID".
    bool SetGlobalObjectId();
    void SetInvitesSent();
    // Fills the item from a meeting, its recipients resolved through the
    // application's safe appointment item; saving is the caller's.
    void FromMeeting(Application& application, const TMeeting& meeting);

private:
    AppointmentItem& appointment() { return *_item->AsAppointment(); }
    void SetNamed(const PropertySet& set, uint32_t number, uint16_t type, int64_t value, const std::string& text);

    HostClock& _clock;
};

}
