#pragma once
#include "data/appointmentxml.h"
#include "data/mapiitem.h"
#include "data/recurrenceinfo.h"
#include "platform/application.h"
#include "platform/hostclock.h"

#include <memory>
#include <string>
#include <vector>

namespace wexmar {

class TCliRuntimeAddin;

// An appointment as a row of the Calendar's contents table gives it: times,
// subject, busy status, global object id and the pattern read from the
// recurrence blob. A recurring one with deleted or changed occurrences is
// opened through the object model, where its exceptions are. The clock (and
// the client, when one is given) must outlive it.
class MAPIAppointment : public MAPIItem
{
public:
    MAPIAppointment(const TLoggerPtr& logger, const PropertyTagSet& tags, HostClock& clock,
                    TCliRuntimeAddin* client = nullptr);

    using MAPIItem::FromRow;
    HResult FromRow(const ContentsTable::Row& row, std::shared_ptr<MailFolder> folder, Session& session);

    bool IsRecurring() const { return _recurrence.recurring; }
    bool HasExceptions() const { return _hasExceptions; }
    double GetPatternStart() const { return _recurrence.patternStart; }
    double GetPatternEnd() const { return _recurrence.patternEnd; }
    const std::string& GetRecurrenceStateText() const { return _recurrenceStateText; }
    const std::string& GetSubject() const { return _subject; }
    const std::string& GetGlobalObjectId() const { return _globalObjectId; }
    const RecurrenceInfo& GetRecurrence() const { return _recurrence; }

    // Whether it (or its pattern) ends at or after the start of the week of
    // a local date, Sunday 00:00: the start of the conversion's window.
    bool IsRelevant(double date) const;
    HResult ConvertDirect(TCalendarEventList& events, Session& session);
    HResult Add(bool bulk, Session& session);
    HResult Update(bool bulk, Session& session);
    HResult Remove();
    // The item in the object model (its AsAppointment is the appointment);
    // null when it cannot be had.
    std::shared_ptr<MailItem> OpenOutlookItem(Session& session);
    static int MonthFromMinutes(uint32_t minutes);

private:
    void ReadPattern(const PropValue* blob, const PropValue* zone, Session& session);
    void MakeGlobalObjectId(const ContentsTable::Row& row, Session& session);

    HostClock& _clock;
    TCliRuntimeAddin* _client;
    int32_t _busyStatus = 0;
    FileTime _start = 0;
    FileTime _end = 0;
    std::string _subject;
    std::string _globalObjectId;
    std::string _recurrenceStateText;
    std::vector<uint8_t> _recurrenceState;
    bool _hasExceptions = false;
    std::shared_ptr<MailFolder> _folder;
    RecurrenceInfo _recurrence;
};

}
