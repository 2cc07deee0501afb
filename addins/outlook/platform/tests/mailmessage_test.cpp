/*
 * Checks mail items and folder events of the file-backed application against a mailbox file that
 * the driver fills. The driver adds items at the fixture's path, the application opened on the
 * same path hands them out by id, and the tests change them through the item objects. Results are
 * then read from a second lookup or from the file itself. Folder events are gathered as strings,
 * so a test can compare what each followed folder heard and in which order.
 */
#include "mailboxfixture.h"

#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"
#include "platform/mailboxfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexmar {
namespace {

class MailMessages : public MailboxFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first, since it sets the path that the application is opened on.
        MailboxFixture::SetUp();
        application = std::make_unique<FileApplication>(path, loop);
    }
    // What the followers of a folder heard: "+<subject>" added, "-" removed.
    int follow(int number, std::vector<std::string>& heard)
    {
        std::shared_ptr<MailFolder> folder;
        EXPECT_EQ(S_OK_RESULT, application->GetSession().GetDefaultFolder(number, folder));
        // The collection is kept in a member because the local references end with this call,
        // while events are awaited for the rest of the test.
        followed.push_back(folder->Items());
        // The callbacks write to the caller's vector by reference, so it must outlive every event.
        // A removal passes no item, which is why it leaves a bare "-".
        return followed.back()->Advise({[&heard](std::shared_ptr<MailItem> item) {
                                            heard.push_back("+" + (item->AsMail() ? item->AsMail()->Subject()
                                                                                  : std::string("?")));
                                        },
                                        {},
                                        [&heard] { heard.push_back("-"); }});
    }
    std::shared_ptr<MailboxItem> stored(const std::string& id)
    {
        // Each call loads the file anew, so the answer shows what was written and not what the
        // application holds in memory.
        MailboxFile file;
        file.load(path);
        return file.find(id);
    }

    // Declared before the application, which takes it by reference, and so destroyed after it.
    HostUiLoop loop;
    std::unique_ptr<FileApplication> application;
    std::vector<std::shared_ptr<ItemCollection>> followed;
};

TEST_F(MailMessages, AMailKeepsItsSubjectAndRecipientsAndOnlyAMailIsOne)
{
    const std::string id = driver->addMail("Lunch?", {"ann@example.com", "bo@example.com"});
    const std::string contact = driver->addItem(MailFolder::Contacts, {});
    auto item = application->GetSession().GetItemFromID(id);
    ASSERT_TRUE(item && item->AsMail());
    EXPECT_EQ(MailItem::Mail, item->ItemType());
    EXPECT_EQ(nullptr, item->AsAppointment());
    MessageItem& mail = *item->AsMail();
    EXPECT_EQ("Lunch?", mail.Subject());
    ASSERT_EQ(2, mail.RecipientCount());
    // Recipients are numbered from 1; 0 and 3 lie outside the two and give an empty address.
    EXPECT_EQ("bo@example.com", mail.RecipientAddress(2));
    EXPECT_EQ("", mail.RecipientAddress(3));
    EXPECT_EQ("", mail.RecipientAddress(0));

    mail.SetSubject("Lunch!");
    EXPECT_EQ("Lunch?", application->GetSession().GetItemFromID(id)->AsMail()->Subject()) << "not saved yet";
    ASSERT_EQ(S_OK_RESULT, item->Save());
    EXPECT_EQ("Lunch!", application->GetSession().GetItemFromID(id)->AsMail()->Subject());

    EXPECT_EQ(nullptr, application->GetSession().GetItemFromID(contact)->AsMail());
}

TEST_F(MailMessages, ADeletedItemMovesToDeletedItemsUnderANewIdAndIsRemovedForGoodFromThere)
{
    std::vector<std::string> inContacts, inDeleted;
    ASSERT_GT(follow(MailFolder::Contacts, inContacts), 0);
    ASSERT_GT(follow(MailFolder::DeletedItems, inDeleted), 0);
    const std::string id = driver->addMail("Old news", {});
    const std::string other = driver->addMail("Keep me", {});
    auto item = application->GetSession().GetItemFromID(id);
    ASSERT_TRUE(item);

    ASSERT_EQ(S_OK_RESULT, item->Delete());
    // The item object follows the move, so its id is now that of the copy in Deleted Items and the
    // second Delete below acts there.
    const std::string moved = item->EntryID();
    EXPECT_NE(id, moved);
    EXPECT_EQ(nullptr, stored(id));
    ASSERT_NE(nullptr, stored(moved));
    EXPECT_EQ(MailFolder::DeletedItems, stored(moved)->folder);
    EXPECT_EQ((std::vector<std::string>{"+Old news"}), inDeleted);
    EXPECT_TRUE(inContacts.empty()) << "only the item's own folder hears of its removal";

    ASSERT_EQ(S_OK_RESULT, item->Delete());
    EXPECT_EQ(nullptr, stored(moved));
    EXPECT_EQ((std::vector<std::string>{"+Old news", "-"}), inDeleted);
    EXPECT_NE(nullptr, stored(other));
    // Gone for good: neither deleting nor saving brings anything back.
    EXPECT_EQ(NOT_FOUND_RESULT, item->Delete());
    EXPECT_NE(S_OK_RESULT, item->Save());
    EXPECT_EQ(nullptr, stored(moved));
}

}
}
