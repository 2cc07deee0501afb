/*
 * Drives the add-in's folder sinks with item events and checks which requests the scripted runtime
 * hears in return. In most tests an item is written to the mailbox file, its entry id is fired as
 * Added, Changed or Removed, and calls() is compared with what was heard before. One test instead
 * lets the add-in save the items itself and waits with serveUntil until their events have arrived.
 * The initialLoadRunning flag, the stored deletions and the registry outlast a single event, so
 * tests set or clear them before the step that depends on them.
 */
#include "onlineaddinfixture.h"

#include <algorithm>

#include "addin/contactitemssink.h"
#include "addin/deleteditemssink.h"
#include "data/comerror.h"
#include "host/deleteditems.h"
#include "platform/mailboxfile.h"
#include "platform/propertysets.h"
#include "host/utilities.h"


namespace wexmar {
namespace test {
namespace {

TEST_F(OnlineAddin, ContactsAreSentAsTheyComeAndChangesWaitForTheInitialLoad)
{
    const std::string bo = addContact("bo@example.com");
    const std::string none = addContact("");
    fire(bo, ItemEventHub::Added);
    fire(none, ItemEventHub::Added);
    // Two Added events leave one POST: the contact with an empty address is not sent.
    EXPECT_EQ(calls(), std::vector<std::string>{"POST Contacts/AddIn"});

    // The flag is set by hand to stand for a running load, because the sinks look at it when an
    // event arrives.
    initialLoadRunning.store(true);
    fire(bo, ItemEventHub::Changed);
    EXPECT_EQ(calls().size(), 1u) << "a change during the load is dropped";
    initialLoadRunning.store(false);
    fire(bo, ItemEventHub::Changed);
    fire(bo, ItemEventHub::Removed);
    // Two Changed events give one PUT, so the one fired during the load is not replayed after it.
    // Removed adds nothing to the list. The path carries the id in lower case.
    EXPECT_EQ(calls(), (std::vector<std::string>{"POST Contacts/AddIn", "PUT Contacts/AddIn/" + lower(bo) + "/Contact"}));
}

TEST_F(OnlineAddin, AnAppointmentIsSentAsNewOrAsChangedByItsResponse)
{
    struct Case
    {
        int response;
        const char* method;
    };
    // Responses 2, 3 and 4 go as changes and the others as new. With -1 addAppointment writes no
    // response status at all, so that row covers an appointment without the property.
    const Case cases[] = {{-1, "POST"}, {0, "POST"}, {1, "POST"}, {5, "POST"}, {2, "PUT"}, {3, "PUT"}, {4, "PUT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        const size_t before = calls().size();
        fire(addAppointment(c.response), ItemEventHub::Added);
        const auto all = calls();
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(all.back().substr(0, all.back().find(' ')), c.method);
        // The path must start right after the method and one space: for "PUT", 3 characters long,
        // CalendarEvents has to be found at position 4.
        EXPECT_EQ(all.back().find("CalendarEvents"), std::string(c.method).size() + 1);
    }
    // The flag is still set when the test ends; the fixture's TearDown clears it.
    initialLoadRunning.store(true);
    const size_t before = calls().size();
    fire(addAppointment(), ItemEventHub::Changed);
    EXPECT_EQ(calls().size(), before);
}

TEST_F(OnlineAddin, AnAppointmentMadeForTheRuntimeIsMarkedOnceAsHavingSentItsInvitations)
{
    TMeeting meeting = plan("ev1");
    ASSERT_EQ(S_OK_RESULT, addin->AddCalendarEvent(meeting));
    ASSERT_EQ(1u, addin->createdAppointments().size());
    MailboxFile box;
    ASSERT_TRUE(box.load(mailbox));
    std::string id;
    // AddCalendarEvent hands back only a result, so the saved item is found by the ZorbelID user
    // property it carries.
    for (const auto& item : box.items)
        if (item->userProps.count("ZorbelID"))
            id = item->entryId;
    // Fetches the item anew on each call, so it sees what was last saved. A missing property and a
    // zero value both count as not sent.
    const auto invitesSent = [&] {
        std::shared_ptr<MailItem> item = application->GetSession().GetItemFromID(id);
        PropValue value;
        return Utilities::GetNamedPropertyValue(item->Properties(), PropertySets::kAppointment,
                                                PropertySets::kInvitesSent, PT_BOOLEAN, value) == S_OK_RESULT &&
               value.number != 0;
    };
    EXPECT_FALSE(invitesSent());
    // The event is fired by hand here. Handling it marks the appointment and also takes it off
    // createdAppointments, which is what keeps the marking to a single time.
    fire(id, ItemEventHub::Added);
    EXPECT_TRUE(invitesSent());
    EXPECT_TRUE(addin->createdAppointments().empty());
    // One request in total, counting both the making of the appointment and its Added event.
    EXPECT_EQ(calls().size(), 1u);
}

// The mail client tells its folders' followers of the items an add-in
// saves, once the add-in's call has returned: the runtime's own contact
// comes back as the link of its id to the mail client's, and the runtime's
// own appointment arrives and is marked as having sent its invitations.
TEST_F(OnlineAddin, TheItemsTheAddinSavesForTheRuntimeComeBackThroughTheirEvents)
{
    TContact contact;
    contact.firstName.set("Dee");
    contact.lastName.set("New");
    contact.email.pri.set("dee@example.com");
    contact.contactID.set("c42");
    ASSERT_EQ(S_OK_RESULT, addin->AddContact(contact));
    EXPECT_TRUE(calls().empty()) << "nothing is sent inside the command";
    // The contact's event is handled only while serveUntil runs, which is why calls() is still
    // empty just before.
    ASSERT_TRUE(serveUntil([&] { return calls().size() == 1; }));
    ASSERT_EQ(calls(), std::vector<std::string>{"POST Contacts/AddIn/UpdateSrc"});
    MailboxFile box;
    ASSERT_TRUE(box.load(mailbox));
    ASSERT_EQ(1u, box.items.size());
    bool linked = false;
    // The link has to name both ids in one request. The entry id is compared in lower case on both
    // sides, as its case in the request may differ from the mailbox file's.
    for (const std::string& request : runtime->sent())
        linked = linked || (request.find("c42") != std::string::npos &&
                            lower(request).find(lower(box.items[0]->entryId)) != std::string::npos);
    EXPECT_TRUE(linked) << "the runtime's id with the mail client's";

    TMeeting meeting = plan("ev7");
    ASSERT_EQ(S_OK_RESULT, addin->AddCalendarEvent(meeting));
    ASSERT_TRUE(serveUntil([&] { return addin->createdAppointments().empty(); }));
    ASSERT_TRUE(box.load(mailbox));
    std::shared_ptr<MailboxItem> made;
    // count() comes before at(), which would throw for an item without the property, such as the
    // contact saved earlier.
    for (const auto& item : box.items)
        if (item->userProps.count("ZorbelID") && item->userProps.at("ZorbelID") == "ev7")
            made = item;
    ASSERT_TRUE(made);
    PropValue sent;
    ASSERT_EQ(S_OK_RESULT, Utilities::GetNamedPropertyValue(application->GetSession().GetItemFromID(made->entryId)->Properties(),
                                                           PropertySets::kAppointment, PropertySets::kInvitesSent,
                                                           PT_BOOLEAN, sent));
    EXPECT_NE(sent.number, 0);
    // This list covers the whole test, so it also holds the contact's UpdateSrc request. Hence the
    // search for one entry, and a count of 0 that speaks for the contact as well.
    const auto all = calls();
    EXPECT_NE(std::find(all.begin(), all.end(), "POST CalendarEvents"), all.end()) << ::testing::PrintToString(all);
    EXPECT_EQ(std::count(all.begin(), all.end(), "POST Contacts/AddIn"), 0) << "the contact is never added back";
}

TEST_F(OnlineAddin, AContactInDeletedItemsIsDeletedByItsNewIdElseByAddressElseKept)
{
    struct Case
    {
        const char* name;
        bool up;
        std::string refuse;  // requests answered "FAIL"
        std::vector<std::string> expected;  // after "DELETE" of the new id
        // When true, the id must stay in the stored deletions and the client must hold a last
        // modification time, so that a later round can try again.
        bool kept;
    };
    // The text refused in "found by address" fits the end of the DELETE by id but not the
    // DelByEmail POST, so only the first attempt fails. "Contacts/AddIn" occurs in both requests,
    // so both fail.
    const Case cases[] = {
        {"found by id", true, "", {}, false},
        {"found by address", true, "/Contact\" Method=\"DELETE\"", {"POST Contacts/AddIn/DelByEmail"}, false},
        {"found by neither", true, "Contacts/AddIn", {"POST Contacts/AddIn/DelByEmail"}, true},
        {"runtime down", false, "", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a stored time or stored ids. "found by neither" leaves both
        // behind, and "runtime down" would otherwise begin with them.
        TRegistryStore::writeValue(TRegistryStore::CurrentUser, "Software\\Zorbel\\Outlook", "ItemLastModTime",
                                   TRegistryStore::text(""));
        DeletedItems(DeletedItems::Contacts).Clear();
        const std::string refuse = c.refuse;
        runtime->answer([refuse](const std::string& r) {
            return !refuse.empty() && r.find(refuse) != std::string::npos ? "FAIL" : "SUCCESS";
        });
        if (c.up)
            runtime->client->markUp();
        else
            runtime->client->markDown();
        const size_t before = calls().size();
        // Moving the item gives it a new id, and it is this one that the event, the DELETE and the
        // stored list use.
        const std::string moved = deleteItem(addContact("bo@example.com"));
        fire(moved, ItemEventHub::Added);
        std::vector<std::string> expected;
        // With the runtime down not even the first DELETE is expected, so the list stays empty.
        if (c.up)
            expected.push_back("DELETE Contacts/AddIn/" + lower(moved) + "/Contact");
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        const auto all = calls();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), expected);
        EXPECT_EQ(stored(DeletedItems::Contacts),
                  c.kept ? std::set<std::string>{lower(moved)} : std::set<std::string>{});
        EXPECT_EQ(runtime->client->itemLastModTime() != 0, c.kept);
    }
}

TEST_F(OnlineAddin, OnlyTheMarkerMailIsRemovedFromDeletedItemsAndAnAppointmentThereIsDeleted)
{
    MailboxDriver driver(mailbox);
    // Puts a mail with nothing but a subject straight into Deleted Items, so that the subject is
    // all the sink can tell the two mails apart by.
    const auto mail = [&](const std::string& subject) {
        PropValue value;
        value.tag = PR_SUBJECT_W;
        value.text = subject;
        return driver.addItem(MailFolder::DeletedItems, {value});
    };
    const std::string marker = mail(DeletedItemsSink::kMarkerSubject);
    const std::string other = mail("4c459cb4-e45c-4995-a59d-1957acc38962");
    fire(marker, ItemEventHub::Added);
    fire(other, ItemEventHub::Added);
    MailboxFile box;
    ASSERT_TRUE(box.load(mailbox));
    EXPECT_FALSE(box.find(marker));
    EXPECT_TRUE(box.find(other));

    const std::string appointment = addAppointment();
    // The first Added event sends the appointment as new; the one after the move sends the
    // deletion. Two calls in all also show that the two mails sent nothing.
    fire(appointment, ItemEventHub::Added);
    const std::string moved = deleteItem(appointment);
    fire(moved, ItemEventHub::Added);
    const auto all = calls();
    ASSERT_EQ(all.size(), 2u);
    // 22 is the length of "DELETE CalendarEvents/"; the id after it is left out of the comparison.
    EXPECT_EQ(all.back().substr(0, 22), "DELETE CalendarEvents/");
}

// An item the mail client can no longer read: the handler's failure stays
// in the sink.
class ForeignItem : public MailItem
{
public:
    // EntryID fails with a ComError and Properties with a std::logic_error, so a handler meets an
    // exception of one kind or the other, depending on which it asks for first.
    std::string EntryID() override { throw ComError(E_FAIL_RESULT, "the item is gone"); }
    int ItemType() override { return Contact; }
    PropertyObject& Properties() override { throw std::logic_error("no properties"); }
    std::string UserProperty(const std::string&) override { return ""; }
    HResult SetUserProperty(const std::string&, const std::string&) override { return E_FAIL_RESULT; }
    HResult Save() override { return E_FAIL_RESULT; }
    HResult Display() override { return E_FAIL_RESULT; }
    double LastModificationTime() override { return 0; }
    double CreationTime() override { return 0; }
    AppointmentItem* AsAppointment() override { return nullptr; }
    MessageItem* AsMail() override { return nullptr; }
    HResult Delete() override { return E_FAIL_RESULT; }
};

TEST_F(OnlineAddin, AFailureToWrapAnItemIsLoggedAndGoesNoFurther)
{
    std::shared_ptr<MailFolder> folder;
    ASSERT_EQ(S_OK_RESULT, application->GetSession().GetDefaultFolder(MailFolder::Contacts, folder));
    // The handlers are called directly on sinks made here, because fire() needs an entry id and
    // this item cannot give one.
    ContactItemsSink contacts(*addin, *folder);
    DeletedItemsSink deleted(*addin, *folder);
    auto item = std::make_shared<ForeignItem>();
    // The handler reports success even though the item threw: the exception must not reach the
    // caller of the event.
    EXPECT_EQ(S_OK_RESULT, contacts.OnItemAdd(item));
    EXPECT_EQ(S_OK_RESULT, contacts.OnItemChange(item));
    EXPECT_EQ(S_OK_RESULT, deleted.OnItemAdd(item));
    EXPECT_TRUE(calls().empty());
}

}
}
}
