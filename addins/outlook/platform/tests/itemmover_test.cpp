/*
 * Checks what deleting and changing do to an item's id, kind and time stamps. A first deletion
 * moves the item to Deleted Items under a new id, and a deletion from there removes it for good.
 * The tests act through the driver or the object model and look the item up again by id, or read
 * the mailbox file itself for stamps and the id count. The clock is set by hand, so the expected
 * times are exact.
 */
#include "mailboxfixture.h"

#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"
#include "platform/mailboxfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace wexmar {
namespace {

class StandInDeletion : public MailboxFixture
{
protected:
    void SetUp() override
    {
        MailboxFixture::SetUp();
        driver->setZone(TimeZoneInfo());
        driver->setClock(1900000000);
        application = std::make_unique<FileApplication>(path, loop);
    }
    std::shared_ptr<MailItem> item(const std::string& id) { return application->GetSession().GetItemFromID(id); }
    // Reads the file afresh on each call, so it sees what was really written and not what the
    // application holds. Gives seconds, or -1 when the item or the property is missing.
    int64_t stamp(const std::string& id, uint32_t tag)
    {
        MailboxFile file;
        EXPECT_TRUE(file.load(path));
        auto found = file.find(id);
        return found && found->props.count(tag) ? DateMath::secondsFromFileTime(
                                                      static_cast<FileTime>(found->props.at(tag).number))
                                                : -1;
    }

    // Must stay above the application, which is given the loop and so has to be destroyed first.
    HostUiLoop loop;
    std::unique_ptr<FileApplication> application;
};

TEST_F(StandInDeletion, ADeletedItemMovesUnderANewIdKeepingItsKindAndIsThenRemovedForGood)
{
    MailboxDriver::Contact contact;
    contact.emails[0].address = "bo@example.com";
    MailboxDriver::Appointment appointment;
    appointment.subject = "Talk";
    struct Case
    {
        std::string id;
        int kind;
    };
    // The third item starts out in Deleted Items, so its first deletion is already the final one.
    const Case cases[] = {
        {driver->addContact(contact), MailItem::Contact},
        {driver->addAppointment(appointment), MailItem::Appointment},
        {driver->addItem(MailFolder::DeletedItems, {}), MailItem::Mail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(item(c.id)->ItemType(), c.kind);
        std::string moved;
        ASSERT_TRUE(driver->deleteItem(c.id, moved));
        // Nothing was moved, so the deletion succeeds with an empty new id, and the item can no
        // longer be found.
        if (c.kind == MailItem::Mail) {
            EXPECT_EQ(moved, "");
            EXPECT_FALSE(item(c.id));
            continue;
        }
        ASSERT_NE(moved, "");
        EXPECT_NE(moved, c.id);
        // The old id must stop working at once; only the new one leads to the item.
        EXPECT_FALSE(item(c.id));
        std::shared_ptr<MailItem> there = item(moved);
        ASSERT_TRUE(there);
        EXPECT_EQ(there->ItemType(), c.kind);
        // The appointment interface must be there for an appointment and null for the contact, so
        // the kind has to survive the move in full.
        EXPECT_EQ(there->AsAppointment() != nullptr, c.kind == MailItem::Appointment);
        // Through the object model, from Deleted Items: gone for good.
        EXPECT_EQ(S_OK_RESULT, there->Delete());
        EXPECT_FALSE(item(moved));
    }
    std::string none;
    // An id that no item has is refused.
    EXPECT_FALSE(driver->deleteItem("00", none));
}

TEST_F(StandInDeletion, AnItemDeletedThroughTheObjectModelLeavesItsFolder)
{
    MailboxDriver::Contact contact;
    contact.emails[0].address = "bo@example.com";
    const std::string id = driver->addContact(contact);
    std::shared_ptr<MailItem> held = item(id);
    EXPECT_EQ(S_OK_RESULT, held->Delete());
    // The object already held follows the move and reports the new id, so a caller need not fetch
    // it again.
    EXPECT_NE(held->EntryID(), id);
    EXPECT_FALSE(item(id));
    EXPECT_EQ(item(held->EntryID())->ItemType(), MailItem::Contact);
}

TEST_F(StandInDeletion, AnEntryIdIsNeverHandedOutAgainAlsoAfterTheFileIsReadAnew)
{
    MailboxDriver::Contact contact;
    contact.emails[0].address = "bo@example.com";
    // Collects every id given out, also those of items since removed; insert reports false for an
    // id seen before.
    std::set<std::string> seen;
    const std::string first = driver->addContact(contact);
    seen.insert(first);
    seen.insert(driver->addContact(contact));
    std::string moved;
    ASSERT_TRUE(driver->deleteItem(first, moved));
    seen.insert(moved);
    // The item is now gone from the mailbox altogether, so its id can no longer be avoided by
    // looking at the items that are left.
    ASSERT_EQ(S_OK_RESULT, item(moved)->Delete());
    ASSERT_FALSE(item(moved));
    // Two contacts and one move make three different ids.
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(seen.insert(driver->addContact(contact)).second) << "a deleted item's id again";

    // The count is in the file: read there anew, it goes on.
    MailboxFile read;
    ASSERT_TRUE(read.read(path));
    EXPECT_TRUE(seen.insert(read.newEntryId()).second);

    // A file of an older stand-in keeps no count: its items' ids are not given again.
    {
        // Replaces the whole mailbox file. The inner block closes the stream, so the text is on
        // disk before it is read below.
        std::ofstream old(path);
        old << "<Mailbox nowUtc=\"0\"><Item entryId=\"00000000AB5E11000000000000000007\"/></Mailbox>";
    }
    ASSERT_TRUE(read.read(path));
    // The only item's id ends in 7, so the next one given ends in 8.
    EXPECT_EQ(read.newEntryId(), "00000000AB5E11000000000000000008");
}

TEST_F(StandInDeletion, AChangedItemKeepsTheTimeItWasMadeAndIsModifiedNow)
{
    MailboxDriver::Contact contact;
    contact.emails[0].address = "bo@example.com";
    MailboxDriver::Appointment appointment;
    appointment.subject = "Talk";
    const std::string person = driver->addContact(contact);
    const std::string talk = driver->addAppointment(appointment);
    // One hour later than the clock in SetUp, so a creation time overwritten by the change would
    // show.
    driver->setClock(1900003600);
    ASSERT_TRUE(driver->changeContact(person, contact));
    ASSERT_TRUE(driver->changeAppointment(talk, appointment));
    for (const std::string& id : {person, talk}) {
        EXPECT_EQ(stamp(id, PR_CREATION_TIME), 1900000000);
        EXPECT_EQ(stamp(id, PR_LAST_MODIFICATION_TIME), 1900003600);
    }
    // Changing an unknown id fails and does not make a new contact.
    EXPECT_FALSE(driver->changeContact("00", contact));
}

}
}
