/*
 * Fills an appointment item from a meeting record, saves it through the file-backed application
 * and checks the result from two sides: in the mailbox file loaded afresh from disk, and through a
 * new lookup by entry id. The save has to come before both checks. A second test reads the texts
 * of the current user that the driver was given.
 */
#include "data/outlookappointment.h"
#include "platform/tests/mailboxfixture.h"

#include "host/utilities.h"
#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"
#include "platform/mailboxfile.h"

namespace wexmar {
namespace {

class FromMeeting : public MailboxFixture
{
protected:
    // Each call appends one recipient: resize takes the number of entries to add, so the new one
    // is at size() - 1.
    static void addRecipient(TMeeting& meeting, const std::string& name, const std::string& email)
    {
        meeting.recipients.resize(1);
        TRecipient& r = meeting.recipients.at(meeting.recipients.size() - 1);
        r.recipientName.set(name);
        r.email.set(email);
    }
    HostUiLoop loop;
};

TEST_F(FromMeeting, ANewItemTakesTheMeetingAndItsRecipientsByNameOrAddress)
{
    driver->setZone(centralEurope());
    driver->addAddress("Bo Smith", "bo@x.com");
    FileApplication application(path, loop);
    client = std::make_unique<FileMailClient>(path);
    TMeeting meeting;
    meeting.summary.set("Plan");
    meeting.location.set("Room 4");
    // Times travel as decimal text of UTC seconds.
    meeting.timeslot.start.set(std::to_string(at(2026, 12, 17, 9)));
    meeting.timeslot.end.set(std::to_string(at(2026, 12, 17, 10)));
    addRecipient(meeting, "bo smith", "other@x.com");
    addRecipient(meeting, "Cy", "cy@x.com");
    auto item = application.CreateItem(MailItem::Appointment);
    ASSERT_TRUE(item);
    {
        OutlookAppointment appointment(item, client->clock());
        appointment.FromMeeting(application, meeting);
    }
    ASSERT_EQ(S_OK_RESULT, item->Save());

    MailboxFile file;
    ASSERT_TRUE(file.load(path));
    const auto stored = file.find(item->EntryID());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->recipients.size(), 2u);
    EXPECT_EQ(stored->recipients[0].name + " " + stored->recipients[0].address, "Bo Smith bo@x.com");
    EXPECT_EQ(stored->recipients[1].name + " " + stored->recipients[1].address, "Cy cy@x.com");
    EXPECT_TRUE(stored->recipients[0].resolved && stored->recipients[1].resolved);
    const auto again = application.GetSession().GetItemFromID(item->EntryID());
    ASSERT_TRUE(again && again->AsAppointment());
    AppointmentItem& read = *again->AsAppointment();
    EXPECT_EQ(Utilities::UTF16ToUTF8(read.subject()), "Plan");
    EXPECT_EQ(read.busyStatus(), 2);
    EXPECT_EQ(DateMath::secondsFromOle(read.start()), at(2026, 12, 17, 10)) << "local time, UTC+1";
    EXPECT_EQ(DateMath::secondsFromOle(read.end()), at(2026, 12, 17, 11));
}

TEST_F(FromMeeting, TheCurrentUsersTwoTexts)
{
    driver->setCurrentUser("ann@example.com", "00000000DCA7");
    FileApplication application(path, loop);
    auto user = application.CreateSafeCurrentUser();
    EXPECT_EQ(user->Text(11), u"ann@example.com");
    EXPECT_EQ(user->Text(19), u"00000000DCA7");
    // A number for which the driver was given nothing reads as empty text.
    EXPECT_EQ(user->Text(12), u"");
}

}
}
