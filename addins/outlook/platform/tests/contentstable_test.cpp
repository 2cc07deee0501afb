/*
 * Checks how a folder's contents table sorts, pages, counts and describes its rows, and how it
 * behaves while the store is busy. The fixture's driver puts items into the mailbox at a path, and
 * an application opened on that path reads them back through the session, the folder and its
 * table. The columns set on a table decide the order of the values in each row, so the tests
 * address values by column position.
 */
#include "mailboxfixture.h"

#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"
#include "platform/propertysets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace wexmar {
namespace {

const uint32_t kSurname = propTag(0x3A11, PT_UNICODE);
const uint32_t kGivenName = propTag(0x3A06, PT_UNICODE);

// Only the tag and the text are filled, so this suits string properties alone.
PropValue text(uint32_t tag, const std::string& value)
{
    PropValue v;
    v.tag = tag;
    v.text = value;
    return v;
}

class ContentsTables : public MailboxFixture
{
protected:
    // A folder that cannot be opened fails the test here and yields null, so a caller that goes on
    // must check the table first.
    std::shared_ptr<ContentsTable> table(int number)
    {
        std::shared_ptr<MailFolder> folder;
        EXPECT_EQ(S_OK_RESULT, application().GetSession().GetDefaultFolder(number, folder));
        return folder ? folder->GetContentsTable() : nullptr;
    }

    // Made once the mailbox's path is known.
    FileApplication& application()
    {
        if (!_application)
            _application = std::make_unique<FileApplication>(path, loop);
        return *_application;
    }

    // Declared before the application that is given it: members are destroyed in reverse order, so
    // the loop outlives the application.
    HostUiLoop loop;
    std::unique_ptr<FileApplication> _application;
};

TEST_F(ContentsTables, AFolderIsReadSortedFiftyRowsAtATime)
{
    // 120 contacts, surnames in falling order, and one appointment.
    for (int i = 120; i > 0; --i) {
        char surname[8];
        // The zero padding makes text order equal number order: S002 sorts before S010, whereas
        // S10 would come before S2.
        std::snprintf(surname, sizeof surname, "S%03d", i);
        driver->addItem(MailFolder::Contacts, {text(kSurname, surname)});
    }
    driver->addItem(MailFolder::Calendar, {text(PR_SUBJECT_W, "meeting")});
    auto contacts = table(MailFolder::Contacts);
    ASSERT_TRUE(contacts);
    ASSERT_EQ(S_OK_RESULT, contacts->SetColumns({kSurname, kGivenName, PR_ENTRYID}));
    ASSERT_EQ(S_OK_RESULT, contacts->Restrict());
    ASSERT_EQ(S_OK_RESULT, contacts->SortTable({kSurname, kGivenName}));
    // Reading starts at the first row; each QueryRows then goes on from where the last one
    // stopped.
    ASSERT_EQ(S_OK_RESULT, contacts->SeekRow(0));
    std::vector<size_t> sizes;
    std::vector<std::string> surnames;
    std::vector<ContentsTable::Row> rows;
    // An empty answer marks the end of the table. The 120 rows come as 50, 50 and 20, and the
    // fourth read is empty; the limit of ten reads stops the loop if the end never comes.
    do {
        ASSERT_EQ(S_OK_RESULT, contacts->QueryRows(50, rows));
        sizes.push_back(rows.size());
        for (const auto& row : rows)
            surnames.push_back(row[0].text);
    } while (!rows.empty() && sizes.size() < 10);
    EXPECT_EQ((std::vector<size_t>{50, 50, 20, 0}), sizes);
    ASSERT_EQ(120u, surnames.size());
    // The contacts were added from S120 down to S001, so finding S001 first proves the sort and
    // not the order of adding.
    EXPECT_EQ("S001", surnames.front());
    EXPECT_EQ("S120", surnames.back());

    // A column the item lacks is an error value; the entry id is its bytes.
    ASSERT_EQ(S_OK_RESULT, contacts->SeekRow(0));
    ASSERT_EQ(S_OK_RESULT, contacts->QueryRows(1, rows));
    // Column 1 is the given name, which no contact here was given. The row keeps a place for it,
    // with the error type in the tag, so the entry id stays at index 2.
    EXPECT_EQ(PT_ERROR, propType(rows[0][1].tag));
    EXPECT_EQ(16u, rows[0][2].bytes.size());

    auto calendar = table(MailFolder::Calendar);
    calendar->SetColumns({PR_SUBJECT_W});
    ASSERT_EQ(S_OK_RESULT, calendar->QueryRows(50, rows));
    // One row among 121 items: the table holds its own folder's items only.
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("meeting", rows[0][0].text);
    // A folder number the session does not offer gives not found and leaves the pointer null.
    std::shared_ptr<MailFolder> none;
    EXPECT_EQ(NOT_FOUND_RESULT, application().GetSession().GetDefaultFolder(6, none));
    EXPECT_FALSE(none);
}

TEST_F(ContentsTables, BusyAnswersLoseNoRow)
{
    for (int i = 0; i < 3; ++i)
        driver->addItem(MailFolder::Contacts, {text(kSurname, "S" + std::to_string(i))});
    auto contacts = table(MailFolder::Contacts);
    contacts->SetColumns({kSurname});
    // Set after SetColumns so that the two busy answers fall on SortTable and on the first
    // QueryRows. The wait between them uses up neither.
    driver->setBusyAnswers(2);
    std::vector<ContentsTable::Row> rows;
    EXPECT_EQ(MAPI_E_BUSY_RESULT, contacts->SortTable({kSurname}));
    // Starts at a value other than the expected one, so the check below shows that the wait wrote
    // it.
    uint32_t status = 99;
    EXPECT_EQ(S_OK_RESULT, contacts->WaitForCompletion(1000, status));
    EXPECT_EQ(ContentsTable::kStatusComplete, status);
    // Busy also on the first read: it reads nothing and moves nothing.
    EXPECT_EQ(MAPI_E_BUSY_RESULT, contacts->QueryRows(50, rows));
    EXPECT_TRUE(rows.empty());
    // The same call repeated gives all three rows, which shows that the busy answer did not move
    // the position.
    EXPECT_EQ(S_OK_RESULT, contacts->QueryRows(50, rows));
    EXPECT_EQ(3u, rows.size());
    uint32_t type = 0;
    EXPECT_EQ(S_OK_RESULT, contacts->GetStatus(status, type));
}

TEST_F(ContentsTables, ATableCountsItsRowsAndListsTheColumnsItsItemsHave)
{
    MailboxDriver::Contact ann;
    ann.lastName = "Ann";
    ann.emails[0].address = "ann@example.com";
    ann.zorbelId = "c1";
    MailboxDriver::Contact bob;
    bob.lastName = "Bob";
    ASSERT_EQ(2u, driver->addContacts({ann, bob}).size());
    driver->addItem(MailFolder::Calendar, {text(PR_SUBJECT_W, "meeting")});

    // The folder maps names to tags: made on demand, the same from either folder.
    std::shared_ptr<MailFolder> contacts, calendar;
    ASSERT_EQ(S_OK_RESULT, application().GetSession().GetDefaultFolder(MailFolder::Contacts, contacts));
    ASSERT_EQ(S_OK_RESULT, application().GetSession().GetDefaultFolder(MailFolder::Calendar, calendar));
    uint32_t zorbel = 0, again = 0, email = 0, unknown = 7;
    // The flag allows a missing name to be given a tag. The second lookup passes false, so it can
    // only find a tag that is already there.
    ASSERT_EQ(S_OK_RESULT, calendar->Properties().namedTag(PropertySets::kPublicStrings, "ZorbelID", true, zorbel));
    ASSERT_EQ(S_OK_RESULT, contacts->Properties().namedTag(PropertySets::kPublicStrings, "ZorbelID", false, again));
    EXPECT_EQ(zorbel, again);
    ASSERT_EQ(S_OK_RESULT, contacts->Properties().namedTag(PropertySets::kAddress, PropertySets::kEmail1Address,
                                                           false, email));
    // The one calendar item has just a subject, so this name has no tag yet, and without the flag
    // none is made. The 7 set above must survive the failed lookup.
    EXPECT_EQ(NOT_FOUND_RESULT, contacts->Properties().namedTag(PropertySets::kAppointment,
                                                                PropertySets::kStartWhole, false, unknown));
    EXPECT_EQ(7u, unknown);

    auto table = contacts->GetContentsTable();
    uint32_t count = 0;
    ASSERT_EQ(S_OK_RESULT, table->GetRowCount(count));
    EXPECT_EQ(2u, count);
    std::vector<uint32_t> columns;
    ASSERT_EQ(S_OK_RESULT, table->QueryColumns(columns));
    // Compares whole tags, so a column with the right id but another type does not count.
    const auto has = [&](uint32_t tag) { return std::find(columns.begin(), columns.end(), tag) != columns.end(); };
    EXPECT_TRUE(has(PR_ENTRYID));
    EXPECT_TRUE(has(PR_INSTANCE_KEY));
    EXPECT_TRUE(has(PR_SURNAME_W));
    // Only Ann has an address and an id, yet both columns are listed: one item that has a property
    // is enough. The tag from namedTag is completed with the type before the comparison.
    EXPECT_TRUE(has(email | PT_STRING8));
    EXPECT_TRUE(has(zorbel | PT_STRING8));
    EXPECT_FALSE(has(PR_SUBJECT_W)) << "no contact has one";
    EXPECT_FALSE(has(email | PT_UNICODE)) << "the type is part of the column";
}

TEST_F(ContentsTables, ContactsAreNoAppointmentsOfTheClient)
{
    driver->addItem(MailFolder::Contacts, {text(kSurname, "S")});
    // Reads the same mailbox by a second way, without the application, and must tell the kinds of
    // item apart there too.
    FileMailClient client(path);
    EXPECT_TRUE(client.appointmentIds().empty());
}

}
}
