#pragma once
#include "platform/propertyobject.h"

#include <memory>
#include <string>
#include <vector>

namespace wexmar {

class AppointmentItem;

// One deleted or changed occurrence of a recurring appointment.
struct AppointmentException
{
    double originalDate = 0;  // local date of the occurrence it replaces
    bool deleted = false;
    std::shared_ptr<AppointmentItem> item;  // the changed occurrence; none when deleted
};

// The recurrence pattern of an appointment as the object model shows it.
// Dates are automation dates (days since 30 December 1899) in local time.
struct RecurrencePattern
{
    int32_t recurrenceType = 0;  // 0 daily, 1 weekly, 2 monthly, 3 month-Nth, 5 yearly, 6 year-Nth
    int32_t interval = 0;
    int32_t instance = 0;
    int32_t dayOfWeekMask = 0;  // bit 0 Sunday ... bit 6 Saturday
    int32_t dayOfMonth = 0;
    int32_t monthOfYear = 0;
    double patternStartDate = 0;
    double patternEndDate = 0;
    double startTime = 0;  // time of day, as a fraction of a day
    int32_t duration = 0;  // minutes
    bool noEndDate = false;
    int32_t occurrences = 0;
    std::vector<AppointmentException> exceptions;
};

// An appointment of the mail client's object model.
class AppointmentItem
{
public:
    virtual ~AppointmentItem() = default;

    // The item's properties.
    virtual PropertyObject& properties() = 0;
    virtual std::string entryId() const = 0;  // upper-case hexadecimal
    virtual double start() = 0;               // local time
    virtual double end() = 0;
    virtual std::u16string subject() = 0;
    virtual int32_t busyStatus() = 0;
    virtual bool isRecurring() = 0;
    // Meaningful only when recurring.
    virtual RecurrencePattern recurrencePattern() = 0;

    // User properties: texts by name; "" when missing.
    virtual std::string userProperty(const std::string& name) = 0;
    virtual HResult setUserProperty(const std::string& name, const std::string& value) = 0;
};

}
