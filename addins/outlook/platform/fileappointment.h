#pragma once
#include "platform/appointmentitem.h"
#include "platform/hostclock.h"
#include "platform/itemeventhub.h"
#include "platform/mailboxitem.h"

#include <memory>
#include <string>

namespace wexmar {

// An appointment of the stand-in's mailbox, read from the file when it is
// opened. Its object-model fields are views of its properties; changes stay
// with the object until save() writes the item back into the file. A changed
// occurrence has no place of its own in the file and cannot be saved.
class FileAppointment : public AppointmentItem, public PropertyObject
{
public:
    // path: the mailbox file; occurrence: a changed occurrence. The clock
    // must outlive the object, and the hub, when given, which hears of its
    // saves.
    FileAppointment(const std::string& path, std::shared_ptr<MailboxItem> item, HostClock& clock,
                    bool occurrence = false, ItemEventHub* hub = nullptr);

    PropertyObject& properties() override { return *this; }
    std::string entryId() const override { return _item->entryId; }
    double start() override;
    double end() override;
    std::u16string subject() override;
    int32_t busyStatus() override;
    bool isRecurring() override;
    RecurrencePattern recurrencePattern() override;
    std::string userProperty(const std::string& name) override;
    HResult setUserProperty(const std::string& name, const std::string& value) override;

    HResult namedTag(const PropertySet& set, uint32_t number, bool create, uint32_t& tag) override;
    HResult namedTag(const PropertySet& set, const std::string& name, bool create, uint32_t& tag) override;
    HResult getProp(uint32_t tag, PropValue& value) override;
    HResult setProp(const PropValue& value) override;
    HResult save() override;

private:
    // The named property of the appointment set, or a value with tag 0.
    PropValue appointmentProp(uint32_t number, uint16_t type);
    double localDate(uint32_t number);

    std::string _path;
    std::shared_ptr<MailboxItem> _item;
    HostClock& _clock;
    bool _occurrence;
    ItemEventHub* _hub;
};

}
