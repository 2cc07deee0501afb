/*
 * Checks the item collection of a folder: finding items by a filter, adding items, and telling
 * followers about them. The fixture opens an application on the driver's mailbox, and each test
 * fetches a folder's collection through the session. A search is a Find followed by FindNext on
 * the same collection until null. Events reach followers in two ways: fired by the test itself, or
 * queued by a first save and delivered when the loop runs.
 */
#include "mailboxfixture.h"

#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"
#include "platform/itemfilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexmar {
namespace {

// The property holds a file time, not seconds, so the UTC seconds are converted before they are
// stored.
PropValue timeProp(uint32_t tag, int64_t utc)
{
    PropValue v;
    v.tag = tag;
    v.number = static_cast<int64_t>(DateMath::fileTimeFromSeconds(utc));
    return v;
}

class Items : public MailboxFixture
{
protected:
    void SetUp() override
    {
        MailboxFixture::SetUp();
        // Filter dates are written in local time while the stamps are in UTC. The tests use the
        // same clock time for both, which holds only with a zone that shifts nothing.
        driver->setZone(TimeZoneInfo());
        application = std::make_unique<FileApplication>(path, loop);
    }
    std::shared_ptr<ItemCollection> items(int number)
    {
        std::shared_ptr<MailFolder> folder;
        EXPECT_EQ(S_OK_RESULT, application->GetSession().GetDefaultFolder(number, folder));
        return folder->Items();
    }
    std::vector<std::string> subjects(ItemCollection& collection, const std::string& filter)
    {
        std::vector<std::string> found;
        // FindNext continues the search that Find began on this collection. The limit of ten ends
        // the loop should the search never return null.
        for (auto item = collection.Find(filter); item && found.size() < 10; item = collection.FindNext()) {
            PropValue subject;
            item->Properties().getProp(PR_SUBJECT_W, subject);
            found.push_back(subject.text);
        }
        return found;
    }

    HostUiLoop loop;
    std::unique_ptr<FileApplication> application;
};

TEST_F(Items, TheDateOfTheSinceFilterReadsAsTheAddinWritesIt)
{
    struct Case
    {
        const char* text;
        bool reads;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    };
    // The hour cases cover both ends of the twelve-hour clock: 12:00AM is hour 0 and 12:30PM stays
    // hour 12. Among the refused texts are a day the month lacks, hour 13 with PM, and an unknown
    // month.
    const Case cases[] = {
        {"5 Jan 2007 3:04PM", true, 2007, 1, 5, 15, 4},  {"12 Dec 2020 12:00AM", true, 2020, 12, 12, 0, 0},
        {"1 Mar 2024 12:30PM", true, 2024, 3, 1, 12, 30}, {"31 Feb 2007 1:00PM", false},
        {"5 Jan 2007 13:04PM", false},                     {"5 Foo 2007 3:04PM", false},
        {"05 Jan 2007 3:04 PM", false},
    };
    for (const Case& c : cases) {
        int64_t local = 0;
        EXPECT_EQ(c.reads, ItemFilter::parseLocalDate(c.text, local)) << c.text;
        if (c.reads) {
            // For 3:04PM this adds 15 * 3600 + 4 * 60 = 54240 seconds to the start of the day.
            EXPECT_EQ(DateMath::daysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60, local)
                << c.text;
        }
    }
}

TEST_F(Items, FindAndFindNextWalkTheItemsOfEachFilterForm)
{
    const int64_t jan5 = DateMath::daysFromCivil(2007, 1, 5) * 86400;
    auto subject = [](const char* text) {
        PropValue v;
        v.tag = PR_SUBJECT_W;
        v.text = text;
        return v;
    };
    // Both stamps lie before the filter's moment, the later one a minute before midnight of 5
    // January, so the filter must pass this item over.
    driver->addItem(MailFolder::Calendar, {subject("old"), timeProp(PR_CREATION_TIME, jan5 - 86400),
                                           timeProp(PR_LAST_MODIFICATION_TIME, jan5 - 60)});
    // Changed exactly at 15:04, the filter's own minute, so it is found only if the comparison
    // includes equality. Its creation is too early, which leaves the first half of the filter to
    // match it.
    driver->addItem(MailFolder::Calendar, {subject("changed"), timeProp(PR_CREATION_TIME, jan5 - 86400),
                                           timeProp(PR_LAST_MODIFICATION_TIME, jan5 + 15 * 3600 + 4 * 60)});
    // Given only a creation time, a day after the start of 5 January, to match by the second half
    // of the filter.
    driver->addItem(MailFolder::Calendar, {subject("new"), timeProp(PR_CREATION_TIME, jan5 + 86400)});
    driver->addItem(MailFolder::Contacts, {subject("contact"), timeProp(PR_CREATION_TIME, jan5 + 86400)});
    auto contact = application->CreateItem(MailItem::Contact);
    ASSERT_TRUE(contact);
    contact->SetUserProperty("ZorbelID", "z-1");
    ASSERT_EQ(S_OK_RESULT, contact->Properties().setProp(subject("tagged")));
    ASSERT_EQ(S_OK_RESULT, contact->Save());
    EXPECT_FALSE(contact->EntryID().empty());
    auto quoted = application->CreateItem(MailItem::Contact);
    // The value holds a quote, so a filter for it must double that quote.
    quoted->SetUserProperty("ZorbelID", "o'b");
    ASSERT_EQ(S_OK_RESULT, quoted->Properties().setProp(subject("quoted")));
    ASSERT_EQ(S_OK_RESULT, quoted->Save());
    // The saved contact is fetched anew by its id and must come back as the same kind.
    EXPECT_EQ(MailItem::Contact, application->GetSession().GetItemFromID(contact->EntryID())->ItemType());

    const std::string since = "( [LastModificationTime] >= '5 Jan 2007 3:04PM' ) Or ( [CreationTime] >= '5 Jan 2007 3:04PM' )";
    struct Case
    {
        int folder;
        std::string filter;
        std::vector<std::string> found;
    };
    // Filters outside the supported forms find nothing rather than fail: two ids joined by Or give
    // no item although each has a match, and so does a subject that an item really has.
    const Case cases[] = {
        {MailFolder::Calendar, since, {"changed", "new"}},
        {MailFolder::Contacts, since, {"contact"}},
        {MailFolder::Contacts, "[ZorbelID]='z-1'", {"tagged"}},
        {MailFolder::Contacts, "[ZorbelID]='z-2'", {}},
        // A quote inside is written twice; a lone one ends the text early.
        {MailFolder::Contacts, "[ZorbelID]='o''b'", {"quoted"}},
        {MailFolder::Contacts, "[ZorbelID]='o'b'", {}},
        {MailFolder::Contacts, "[ZorbelID]='z-1' Or [ZorbelID]='o''b'", {}},
        {MailFolder::Calendar, "[Subject]='old'", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, subjects(*items(c.folder), c.filter)) << c.folder << " " << c.filter;
}

TEST_F(Items, AFailedSaveKeepsNothingAndAddedItemsReachTheirFolderFollowers)
{
    driver->setFailSave(true);
    // The new item gets its entry id from a save that succeeds, so after the failed one the id is
    // still empty.
    auto item = items(MailFolder::Contacts)->Add();
    EXPECT_EQ(E_FAIL_RESULT, item->Save());
    EXPECT_EQ("", item->EntryID());
    driver->setFailSave(false);

    auto contacts = items(MailFolder::Contacts);
    std::vector<std::string> added;
    // The sink holds three callbacks and only the one for added items is set; the other two stay
    // empty.
    const int cookie = contacts->Advise({[&](std::shared_ptr<MailItem> i) { added.push_back(i->EntryID()); }, {}, {}});
    ASSERT_GT(cookie, 0);
    const std::string calendarId = driver->addItem(MailFolder::Calendar, {});
    // The event names a calendar item, so the follower of the contacts must not hear it. The list
    // checked below therefore holds the contact's id alone.
    application->FireItemEvent(calendarId, ItemEventHub::Added);
    const std::string contactId = driver->addItem(MailFolder::Contacts, {});
    application->FireItemEvent(contactId, ItemEventHub::Added);
    EXPECT_EQ((std::vector<std::string>{contactId}), added);
    contacts->Unadvise(cookie);
    application->FireItemEvent(contactId, ItemEventHub::Changed);
    EXPECT_EQ(1u, added.size());

    driver->setFailAdvise(true);
    // A cookie of 0 means that no advice was made; working ones are greater than 0.
    EXPECT_EQ(0, contacts->Advise({}));
}

TEST_F(Items, AnItemMadeThroughTheObjectModelReachesItsFolderFollowersOnItsFirstSaveOnly)
{
    std::vector<std::string> contactsHeard, calendarHeard;
    auto contacts = items(MailFolder::Contacts);
    auto calendar = items(MailFolder::Calendar);
    ASSERT_GT(contacts->Advise({[&](std::shared_ptr<MailItem> i) { contactsHeard.push_back(i->EntryID()); }, {}, {}}), 0);
    ASSERT_GT(calendar->Advise({[&](std::shared_ptr<MailItem> i) { calendarHeard.push_back(i->EntryID()); }, {}, {}}), 0);
    // Runs what the loop holds: a message posted last ends the run.
    const int window = loop.createWindow();
    // Lets every message queued so far run before it returns. The posted function writes to a
    // local by reference, so the loop must run it before this one ends.
    const auto runQueued = [&] {
        bool done = false;
        loop.postMessage(window, [&] { done = true; });
        loop.runUntil([&] { return done; });
    };
    auto item = contacts->Add();
    runQueued();
    EXPECT_TRUE(contactsHeard.empty()) << "before its save";
    // The save only queues the news. Followers hear it when the loop next runs, so the list is
    // checked once right after the save and again after runQueued.
    ASSERT_EQ(S_OK_RESULT, item->Save());
    ASSERT_NE("", item->EntryID());
    EXPECT_TRUE(contactsHeard.empty()) << "within the save";
    runQueued();
    EXPECT_EQ((std::vector<std::string>{item->EntryID()}), contactsHeard);
    // Two cases share the next run of the loop: a second save of a known item, and a first save
    // that fails. Neither may add to the one event already heard.
    ASSERT_EQ(S_OK_RESULT, item->Save());
    driver->setFailSave(true);
    EXPECT_EQ(E_FAIL_RESULT, contacts->Add()->Save());
    runQueued();
    EXPECT_EQ(1u, contactsHeard.size()) << "saved again, or a failed save";
    EXPECT_TRUE(calendarHeard.empty());
}

}
}
