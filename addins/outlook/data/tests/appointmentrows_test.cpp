/*
 * Checks that an appointment gives the same calendar events whether it is read from a row of the
 * Calendar's contents table or through the object model. fillMailbox writes one appointment of
 * each kind, readRows and readItems convert them along the two ways, and lines turns the events
 * into text that can be compared. The mailbox has to be filled before the first call of
 * application(), which opens it. readRows also fills tags and read, which the tests inspect
 * afterwards.
 */
#include "data/mapiappointment.h"
#include "data/outlookappointment.h"
#include "data/recurrenceblobreader.h"
#include "platform/tests/mailboxfixture.h"

#include "host/utilities.h"
#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"
#include "platform/mailboxfile.h"
#include "platform/propertysets.h"

#include <map>

namespace wexmar {
namespace {

using Appointment = MailboxDriver::Appointment;

// Each event as one line: id, source, times, busy status and summary.
std::vector<std::string> lines(const TCalendarEventList& list)
{
    // As plain strings, two lists compare with one EXPECT_EQ, and a mismatch prints the differing
    // fields.
    std::vector<std::string> out;
    for (size_t i = 0; i < list.size(); ++i) {
        const TCalendarEvent& e = list.at(i);
        out.push_back(e.eventID.get() + "|" + e.srcID.get() + "|" + std::to_string(e.dtStart.get()) + "|" +
                      std::to_string(e.dtEnd.get()) + "|" + ::BusyStatusString(e.busyStatus.get()) + "|" +
                      (e.summary.isPresent() ? e.summary.get() : "(none)"));
    }
    return out;
}

// The machine is in Central Europe and its clock reads Wednesday 16 December
// 2026, 10:00 local: the week, and the conversion's window, began on Sunday
// 13 December at 00:00.
class AppointmentRows : public MailboxFixture
{
protected:
    void SetUp() override
    {
        MailboxFixture::SetUp();
        driver->setZone(centralEurope());
        // The clock is set in UTC: 09:00 is 10:00 in Central European winter time.
        driver->setClock(at(2026, 12, 16, 9, 0));
    }

    // Local wall-clock times of December 2026 (UTC+1).
    static Appointment single(const std::string& subject, int64_t localStart, int64_t localEnd)
    {
        Appointment a;
        a.subject = subject;
        // Local time is one hour ahead of UTC in December, so an appointment at 10:00 is stored as
        // 09:00 UTC.
        a.startUtc = localStart - 3600;
        a.endUtc = localEnd - 3600;
        return a;
    }
    // The hour is a clock hour and is stored as a fraction of a day: 9 becomes 0.375. The series
    // has no end until ending() gives it one, and the fields that depend on the type are left for
    // fillMailbox to set.
    static Appointment series(const std::string& subject, int type, int interval, double start, double hour)
    {
        Appointment a;
        a.subject = subject;
        a.recurring = true;
        a.pattern.recurrenceType = type;
        a.pattern.interval = interval;
        a.pattern.patternStartDate = start;
        a.pattern.startTime = hour / 24;
        a.pattern.duration = 45;
        a.pattern.noEndDate = true;
        return a;
    }
    static Appointment ending(Appointment a, double end, int occurrences)
    {
        a.pattern.noEndDate = false;
        a.pattern.patternEndDate = end;
        a.pattern.occurrences = occurrences;
        return a;
    }
    // Gives the series one deleted and one moved occurrence, each named by the day it was
    // originally due.
    static Appointment withExceptions(Appointment a, double deletedDay, double movedDay, int64_t movedLocal)
    {
        MailboxDriver::Changed deleted;
        deleted.originalDate = deletedDay;
        deleted.deleted = true;
        MailboxDriver::Changed moved;
        moved.originalDate = movedDay;
        moved.startUtc = movedLocal - 3600;
        // One hour after startUtc, as that is movedLocal less the same hour of zone offset.
        moved.endUtc = movedLocal;
        moved.subject = "Moved";
        a.exceptions = {deleted, moved};
        return a;
    }
    static Appointment zoned(Appointment a)
    {
        // The start hour of such a series is meant in New York time, so both readers have to
        // convert it before their events can agree.
        a.hasOrganizerZone = true;
        a.organizerZone = newYork();
        return a;
    }

    // Every kind the add-in meets, by subject.
    std::map<std::string, std::string> fillMailbox()
    {
        // The window starts on 13 December. "past" and "ended series" are over before it and must
        // give no events, while "sunday morning" is over by the clock's time but still inside the
        // window. The subjects are the keys of the result and must differ from each other.
        std::vector<Appointment> all = {
            single("single", at(2026, 12, 17, 10), at(2026, 12, 17, 11)),
            single("multiday", at(2026, 12, 18, 22), at(2026, 12, 20, 9)),
            single("sunday morning", at(2026, 12, 13, 7), at(2026, 12, 13, 8)),
            single("past", at(2026, 12, 1, 10), at(2026, 12, 1, 11)),
            series("daily", 0, 2, date(2026, 12, 1), 9),
            ending(series("daily counted", 0, 1, date(2026, 12, 14), 8), date(2026, 12, 18), 5),
            series("weekly", 1, 1, date(2026, 11, 2), 14),
            series("monthly", 2, 1, date(2026, 1, 20), 11),
            series("month nth", 3, 1, date(2026, 1, 13), 15),
            series("yearly", 5, 12, date(2020, 3, 5), 9),
            series("year nth", 6, 12, date(2020, 11, 26), 12),
            withExceptions(series("weekly with exceptions", 1, 1, date(2026, 12, 3), 16), date(2026, 12, 17),
                           date(2026, 12, 24), at(2026, 12, 25, 18)),
            zoned(series("zoned daily", 0, 1, date(2026, 12, 10), 9)),
            zoned(withExceptions(series("zoned with exceptions", 1, 1, date(2026, 12, 4), 9), date(2026, 12, 18),
                                 date(2026, 12, 25), at(2026, 12, 26, 15))),
            series("never ending other", 0, 1, date(2026, 12, 15), 7),
            series("monthly never ending other", 2, 1, date(2026, 1, 20), 13),
            ending(series("ended series", 1, 1, date(2026, 10, 1), 9), date(2026, 11, 30), 9),
        };
        for (Appointment& a : all) {
            const int type = a.pattern.recurrenceType;
            // Bit 0 is Sunday, so 2 | 8 | 16 | 32 is Monday, Wednesday, Thursday and Friday, 4 is
            // Tuesday and 16 Thursday. With the instances set below, the Nth series fall on the
            // second Tuesday and the fourth Thursday, which their start dates of 13 January 2026
            // and 26 November 2020 are.
            if (type == 1 || type == 3 || type == 6)
                a.pattern.dayOfWeekMask = type == 1 ? 2 | 8 | 16 | 32 : type == 3 ? 4 : 16;
            if (type == 2 || type == 5)
                a.pattern.dayOfMonth = type == 2 ? 20 : 5;
            if (type == 3 || type == 6)
                a.pattern.instance = type == 3 ? 2 : 4;
            if (type == 5 || type == 6)
                a.pattern.monthOfYear = type == 5 ? 3 : 11;
            // These two differ from the other endless series only in the end type written for
            // them.
            if (a.subject.find("never ending other") != std::string::npos)
                a.noEndType = RecurrenceBlobReader::kNeverEndOther;
        }
        std::map<std::string, std::string> ids;
        for (const Appointment& a : all)
            ids[a.subject] = driver->addAppointment(a);
        return ids;
    }

    // Everything below reads the mailbox as it is when first called.
    FileApplication& application()
    {
        // Opened on first use, so that a test can write its appointments first. The client is made
        // over the same mailbox file and supplies the clock for the conversions.
        if (!_application) {
            client = std::make_unique<FileMailClient>(path);
            _application = std::make_unique<FileApplication>(path, loop);
        }
        return *_application;
    }
    Session& session() { return application().GetSession(); }
    double localNow() { return DateMath::oleFromSeconds(client->clock().utcToLocal(client->clock().nowUtc())); }

    // The Calendar's contents table, row by row, as the initial load reads it:
    // relevant ones converted, by subject.
    std::map<std::string, std::vector<std::string>> readRows(const std::string& anyId)
    {
        // Any item will do, as the tags belong to the whole store. This has to come before
        // SetColumns, which takes the resolved tags as columns.
        EXPECT_TRUE(tags.Resolve(session().GetItemFromID(anyId)->Properties()));
        std::shared_ptr<MailFolder> folder;
        EXPECT_EQ(S_OK_RESULT, session().GetDefaultFolder(MailFolder::Calendar, folder));
        auto table = folder->GetContentsTable();
        table->SetColumns({PR_ENTRYID, PR_INSTANCE_KEY, PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME, tags.zorbelId,
                           tags.globalObjectId, tags.busyStatus, tags.startWhole, PR_SUBJECT_W, tags.endWhole,
                           tags.recurring, tags.recurrence, tags.timeZoneStruct});
        std::vector<ContentsTable::Row> rows;
        // 50 is more than the 17 appointments of fillMailbox, so one call returns them all.
        EXPECT_EQ(S_OK_RESULT, table->QueryRows(50, rows));
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& row : rows) {
            auto appointment = std::make_shared<MAPIAppointment>(getLogger("addin.test"), tags, client->clock());
            EXPECT_EQ(S_OK_RESULT, appointment->FromRow(row, folder, session()));
            TCalendarEventList events("Events", "Event");
            if (appointment->IsRelevant(localNow()))
                appointment->ConvertDirect(events, session());
            // An appointment that is not relevant still gets an entry, with an empty list, so the
            // number of subjects matches the mailbox.
            out[appointment->GetSubject()] = lines(events);
            // Kept after the loop, because the tests look at the pattern and the global id of
            // single appointments.
            read[appointment->GetSubject()] = appointment;
        }
        return out;
    }

    // The same items through the object model.
    std::map<std::string, std::vector<std::string>> readItems(const std::map<std::string, std::string>& ids)
    {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& id : ids) {
            // The wrapper lives for one round only; its events are copied into text before it
            // goes.
            OutlookAppointment appointment(session().GetItemFromID(id.second), client->clock());
            TCalendarEventList events("Events", "Event");
            if (appointment.IsRelevant(localNow()))
                appointment.toXML(&events);
            out[id.first] = lines(events);
        }
        return out;
    }

    // Declared before the application that is constructed with it, and so destroyed after it.
    HostUiLoop loop;
    std::unique_ptr<FileApplication> _application;
    PropertyTagSet tags;
    std::map<std::string, std::shared_ptr<MAPIAppointment>> read;
};

TEST_F(AppointmentRows, TableRowsAndObjectModelGiveTheSameEvents)
{
    const auto ids = fillMailbox();
    // The first id serves only to reach the store's named properties.
    const auto rows = readRows(ids.begin()->second);
    const auto items = readItems(ids);
    // Must hold before the loop, which looks up every subject with at().
    ASSERT_EQ(rows.size(), ids.size());
    for (const auto& id : ids) {
        SCOPED_TRACE(id.first);
        // Without this check, two empty lists would count as agreement for an appointment that
        // both readers had lost.
        const bool none = id.first == "past" || id.first == "ended series";
        EXPECT_EQ(none, rows.at(id.first).empty());
        EXPECT_EQ(rows.at(id.first), items.at(id.first));
    }
    // The exceptions were read through the object model.
    EXPECT_TRUE(read.at("weekly with exceptions")->HasExceptions());
    EXPECT_TRUE(read.at("zoned with exceptions")->GetRecurrence().hasTimeZone);
    EXPECT_TRUE(read.at("zoned daily")->GetRecurrence().hasTimeZone);
    EXPECT_FALSE(read.at("daily")->GetRecurrence().hasTimeZone);
    EXPECT_EQ(read.at("month nth")->GetRecurrence().type, 3);
    EXPECT_EQ(read.at("year nth")->GetRecurrence().type, 6);
    // MonthFromMinutes gives 3 only for 84960 minutes, the 59 days of January and February.
    EXPECT_EQ(read.at("yearly")->GetRecurrence().monthOfYear, 3);
}

TEST_F(AppointmentRows, EitherNeverEndingEndTypeMeansNoEnd)
{
    const auto ids = fillMailbox();
    readRows(ids.begin()->second);
    // Each end type is tried with a daily and a monthly pattern, because the field is at offset 22
    // in the first and at 26 in the second.
    for (const char* subject : {"daily", "never ending other", "monthly", "monthly never ending other"}) {
        SCOPED_TRACE(subject);
        const RecurrenceInfo& pattern = read.at(subject)->GetRecurrence();
        EXPECT_TRUE(pattern.noEndDate);
        // The fixed count of an endless pattern, not one taken from the blob.
        EXPECT_EQ(pattern.occurrences, 183);
    }
    EXPECT_EQ(read.at("monthly never ending other")->GetRecurrence().type, 2) << "not the Nth form";
    EXPECT_EQ(read.at("monthly never ending other")->GetRecurrence().dayOfMonth, 20);
}

TEST_F(AppointmentRows, CurrentAppointmentsGetAGlobalIdMadeFromTheirEntryId)
{
    const auto ids = fillMailbox();
    readRows(ids.begin()->second);
    MailboxFile file;
    // Read from the file after the conversion, so an id that was only set in memory would not be
    // found.
    ASSERT_TRUE(file.load(path));
    const uint32_t tag = tags.globalObjectId;
    for (const auto& id : ids) {
        SCOPED_TRACE(id.first);
        const auto item = file.find(id.second);
        const auto stored = item->props.find(tag);
        if (id.first == "past" || id.first == "ended series") {
            EXPECT_TRUE(stored == item->props.end());
            // An appointment that was not converted gets no id, neither in the file nor in the
            // object.
            EXPECT_EQ(read.at(id.first)->GetGlobalObjectId(), "");
            continue;
        }
        ASSERT_TRUE(stored != item->props.end());
        const std::vector<uint8_t>& bytes = stored->second.bytes;
        const std::vector<uint8_t> entry = item->props.at(PR_ENTRYID).bytes;
        // The id is a block of 40 bytes followed by the whole entry id, so its length varies with
        // that of the entry id.
        ASSERT_EQ(bytes.size(), 40 + entry.size());
        EXPECT_TRUE(std::equal(entry.begin(), entry.end(), bytes.end() - entry.size()));
        EXPECT_EQ(read.at(id.first)->GetGlobalObjectId(), Utilities::BytesToHex(bytes.data(), bytes.size()));
    }
}

}
}
