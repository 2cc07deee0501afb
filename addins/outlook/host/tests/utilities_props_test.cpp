/*
 * Drives the property helpers of Utilities against a mailbox file. Apart from the row test, which
 * works on values in memory, the tests prepare the file with MailboxDriver and open it with a
 * FileMailClient, whose item properties or clock go to the helper. Values that were written are
 * checked in the file's text or through a second client, so one held only in the first client's
 * memory would not pass.
 */
#include "host/utilities.h"

#include "platform/datemath.h"
#include "platform/filemailclient.h"
#include "platform/mailboxdriver.h"
#include "platform/propertysets.h"
#include "platform/tests/mailboxfixture.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>


namespace wexmar {
namespace {

using MailboxTest = MailboxFixture;

TEST_F(MailboxTest, GlobalObjectIdIsByteExactInTheMailboxFile)
{
    MailboxDriver driver(path);
    MailboxDriver::Appointment a;
    a.subject = "Review";
    const std::string id = driver.addAppointment(a);
    ASSERT_FALSE(id.empty());

    FileMailClient client(path);
    auto item = client.appointment(id);
    ASSERT_TRUE(item);
    const uint8_t payload[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    TLoggerPtr logger = getLogger("addin.test");
    ASSERT_EQ(Utilities::SetGlobalObjectId(item->properties(), logger, payload, sizeof payload), S_OK_RESULT);

    // In front of the payload stand 4 + 12 + 20 + 4 = 40 bytes; with the five of the payload that
    // makes the 45 checked below.
    const std::string expected = "04000000"
                                 "8200E00074C5B7101A82E008"
                                 "0000000000000000000000000000000000000000"
                                 "05000000"
                                 "DEADBEEF01";
    const std::string text = fileText();
    size_t first = text.find("hex=\"" + expected + "\"");
    ASSERT_NE(first, std::string::npos) << text;
    // The search goes on one character after the first hit, as starting at the hit would find the
    // same text again.
    EXPECT_NE(text.find("hex=\"" + expected + "\"", first + 1), std::string::npos) << "both ids are written";

    // A new client has to take the id from the file, not from the item it was set on.
    FileMailClient again(path);
    PropValue value;
    ASSERT_EQ(Utilities::GetGlobalObjectId(again.appointment(id)->properties(), value, logger), S_OK_RESULT);
    EXPECT_EQ(value.bytes.size(), 45u);
    // Two digits a byte make the 40 leading bytes 80 characters, so substr(80) leaves the payload.
    // BytesToHex() gives lower case, while the file holds upper case.
    EXPECT_EQ(Utilities::BytesToHex(value.bytes.data(), value.bytes.size()).substr(80), "deadbeef01");
}

TEST_F(MailboxTest, MissingNamedPropertiesFailAndLeaveTheOutputAlone)
{
    MailboxDriver driver(path);
    MailboxDriver::Appointment a;
    const std::string id = driver.addAppointment(a);
    FileMailClient client(path);
    auto item = client.appointment(id);
    PropValue value;
    EXPECT_NE(Utilities::GetGlobalObjectId(item->properties(), value, getLogger("addin.test")), S_OK_RESULT);

    TimeZoneInfo zone;
    // 777 serves as a marker: it is still there afterwards only if the failed call left zone
    // alone.
    zone.bias = 777;
    EXPECT_NE(Utilities::GetAppointmentTimeZone(item->properties(), zone), S_OK_RESULT);
    EXPECT_EQ(zone.bias, 777);

    // The start time of the same item can be read, which shows that the failures above come from
    // missing properties and not from an unreadable item.
    FileTime start = 0;
    EXPECT_TRUE(Utilities::GetNamedTimeProperty(item->properties(), PropertySets::kAppointment,
                                                PropertySets::kStartWhole, start));
    EXPECT_FALSE(Utilities::GetNamedTimeProperty(item->properties(), PropertySets::kAppointment,
                                                 PropertySets::kBusyStatus, start))
        << "a property of another type";
}

TEST_F(MailboxTest, TimeZoneStructureReadsItsFields)
{
    MailboxDriver driver(path);
    MailboxDriver::Appointment a;
    a.hasOrganizerZone = true;
    a.organizerZone = MailboxFixture::centralEurope();
    // The 5 sets the standard bias apart from the other two, which are both -60, so taking it from
    // a neighbouring field would show.
    a.organizerZone.standardBias = 5;
    const std::string id = driver.addAppointment(a);
    FileMailClient client(path);
    TimeZoneInfo zone;
    ASSERT_EQ(Utilities::GetAppointmentTimeZone(client.appointment(id)->properties(), zone), S_OK_RESULT);
    EXPECT_EQ(zone.bias, -60);
    EXPECT_EQ(zone.standardBias, 5);
    EXPECT_EQ(zone.daylightBias, -60);
    EXPECT_EQ(zone.standardDate.month, 10);
    EXPECT_EQ(zone.standardDate.day, 5);
    EXPECT_EQ(zone.standardDate.hour, 3);
    EXPECT_EQ(zone.daylightDate.month, 3);
    EXPECT_EQ(zone.daylightDate.hour, 2);

    const std::vector<uint8_t> bytes = MailboxDriver::zoneStruct(MailboxFixture::centralEurope());
    EXPECT_EQ(bytes.size(), 48u);
    // Input one byte short of the full 48 is refused, and so is a null pointer even with the right
    // size.
    EXPECT_FALSE(Utilities::ParseTimeZoneStruct(bytes.data(), 47, zone));
    EXPECT_FALSE(Utilities::ParseTimeZoneStruct(nullptr, 48, zone));
}

TEST_F(MailboxTest, InvitesSentIsSavedWithTheItem)
{
    MailboxDriver driver(path);
    const std::string id = driver.addAppointment(MailboxDriver::Appointment());
    {
        // The writing client is gone before the next one opens the file, so only a saved value can
        // be read back.
        FileMailClient client(path);
        ASSERT_EQ(Utilities::SetInvitesSent(client.appointment(id)->properties(), true, getLogger("addin.test")),
                  S_OK_RESULT);
    }
    FileMailClient client(path);
    PropValue value;
    ASSERT_EQ(Utilities::GetNamedPropertyValue(client.appointment(id)->properties(), PropertySets::kAppointment,
                                               PropertySets::kInvitesSent, PT_BOOLEAN, value),
              S_OK_RESULT);
    // A boolean property comes back in number, with 1 for true.
    EXPECT_EQ(value.number, 1);
}

TEST_F(MailboxTest, RowPropertiesMatchTagAndType)
{
    PropValue subject;
    subject.tag = PR_SUBJECT_W;
    PropValue error;
    // The tag has the id of PR_CREATION_TIME, 0x3007, but the type PT_ERROR, which is how MAPI
    // marks a column it could not deliver. The lookup compares the type too and so finds nothing.
    error.tag = propTag(0x3007, PT_ERROR);
    const std::vector<PropValue> row = {error, subject};
    // The result points into row itself, so it is valid only as long as the vector is unchanged.
    EXPECT_EQ(Utilities::GetRowProperty(row, PR_SUBJECT_W), &row[1]);
    EXPECT_EQ(Utilities::GetRowProperty(row, PR_CREATION_TIME), nullptr) << "an error column never matches";
}

TEST_F(MailboxTest, UtcToLocalGoesThroughTheHostsZone)
{
    MailboxDriver driver(path);
    driver.setZone(MailboxFixture::centralEurope());
    FileMailClient client(path);
    SystemTime utc, local;
    utc.year = 2026;
    utc.month = 7;
    utc.day = 1;
    utc.hour = 23;
    utc.minute = 30;
    Utilities::SystemTimeToLocal(utc, local, client.clock());
    // In summer the bias of -60 and the daylight bias of -60 add up to two hours: 23:30 UTC on 1
    // July becomes 1:30 on 2 July, so the date has to roll over as well.
    EXPECT_EQ(Utilities::FormatDateTime(local), "2026/7/2 1:30");
    utc.month = 1;
    Utilities::SystemTimeToLocal(utc, local, client.clock());
    // In winter only one hour is added, and 23:30 on 1 January becomes 0:30 on 2 January.
    EXPECT_EQ(Utilities::FormatDateTime(local), "2026/1/2 0:30");
}

}
}
