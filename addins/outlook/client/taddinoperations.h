#pragma once
#include "link/records/tcontact.h"
#include "link/records/tmeeting.h"
#include "link/records/tsharedrecords.h"

#include <cstdint>

namespace wexmar {

// What the command server asks of the add-in object, each on the mail
// client's thread: results are the object's (0 or above success, negative
// failure).
class TAddinOperations
{
public:
    virtual ~TAddinOperations() = default;

    virtual int32_t BookMeeting(TMeeting& meeting) = 0;
    // The initial load of calendar and contacts; 0 when it completed.
    virtual int32_t InitializeDB() = 0;
    virtual int32_t AddContact(TContact& contact) = 0;
    virtual int32_t AddCalendarEvent(TMeeting& meeting) = 0;
    // Decides by itself whether an audit is due.
    virtual int32_t AuditDB() = 0;
    // Sends every item changed since the local automation date; 0 when
    // everything was accepted.
    virtual int32_t SyncSinceDate(double date) = 0;
    // The local automation date of the last audit; 0 when there is none.
    virtual double GetLastAuditTime() = 0;
    virtual int32_t SetFreeBusy(TBuddySummaryXML& summary) = 0;
    virtual int32_t OpenContactWindow(TContact& contact) = 0;
};

}
