/*
 * Sends the add-in's contact requests for adding, updating, linking, deleting and listing, then
 * compares the stored rows, the pending actions and the recorded calls. Two keys matter
 * throughout: the contact id, which names the row, and SrcID, the mail client's own id, which
 * becomes the contact id of a contact that comes from there. A contact made in the runtime keeps
 * its own id and is linked to its SrcID later through UpdateSrc.
 */
#include "addinsvrtest.h"

#include "addin/tsvrruntimeaddin_contacts.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "database/tpendingaction.h"
#include "tables/tcontacttable.h"
#include "twaituntil.h"
#include "xml/tcontact.h"
#include "xml/tserialxml.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using ContactVerbs = AddinServerTest;

TEST_F(ContactVerbs, APostedContactIsStoredUnderItsSrcIdOnceAndQueried)
{
    EXPECT_EQ(ask("/Contacts/AddIn", "POST", {contactXml("eve@example.com", "s1")}), 200);
    EXPECT_THAT(contactIds(), ElementsAre("s1"));
    // Already stored: unchanged, but asked about again.
    EXPECT_EQ(ask("/Contacts/AddIn", "POST", {contactXml("other@example.com", "s1")}), 200);
    EXPECT_EQ(addressesOf("s1"), "eve@example.com");
    EXPECT_THAT(addinCalls(), ElementsAre("run:1:s1", "run:1:s1"));
}

TEST_F(ContactVerbs, AContactWithoutSrcIdIsRefusedAndChangesNothing)
{
    // The second body carries a ContactID, which does not stand in for the missing SrcID.
    for (const std::string& body : {contactXml("eve@example.com", ""), contactXml("eve@example.com", "", {}, "c9")}) {
        EXPECT_EQ(ask("/Contacts/AddIn", "POST", {body}), 400);
        EXPECT_THAT(contactIds(), IsEmpty());
        EXPECT_THAT(storedActions(), IsEmpty());
    }
}

TEST_F(ContactVerbs, ABatchIsStoredUnderSrcIdsAndShowsItsProgress)
{
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(kUser);
    ASSERT_NE(machine, nullptr);
    machine->setProgress(0);
    // The first contact's own id "given" gives way to its SrcID s1, and the contact without a
    // SrcID is skipped without failing the batch.
    const std::string batch = "<Contacts>" + contactXml("a@example.com", "s1", {}, "given") +
                              contactXml("b@example.com", "s2") + contactXml("nosrc@example.com", "") + "</Contacts>";
    EXPECT_EQ(ask("/Contacts/AddIn-Multiple", "POST", {batch, "<Progress><cur>20</cur><tot>0</tot></Progress>"}), 200);
    EXPECT_THAT(contactIds(), ElementsAre("s1", "s2"));
    // The progress was set to 0 above, so the sent 20 would show here if a total of 0 did not rule
    // it out.
    EXPECT_EQ(machine->getProgress(), 0);
    EXPECT_EQ(ask("/Contacts/AddIn-Multiple", "POST", {batch, "<Progress><cur>4</cur><tot>8</tot></Progress>"}), 200);
    EXPECT_EQ(machine->getProgress(), 4);
    EXPECT_EQ(machine->getProgressLabel(), "Contacts");
    // Unlike a single added contact, a batch leaves no pending action behind.
    EXPECT_THAT(storedActions(), IsEmpty());
}

// If the stored primary is among the sent alternates, the two swap places: with a stored, primary
// b and alternates c, a, the result is a, c, b, with b in a's old slot. If the request does not
// hold the stored address at all, the sent primary replaces it.
TEST_F(ContactVerbs, AnUpdateKeepsTheStoredPrimaryAddress)
{
    const struct
    {
        std::string stored;
        std::string primary;
        std::vector<std::string> alternates;
        std::string expected;
    } cases[] = {
        {"a@x.com", "b@x.com", {"a@x.com", "c@x.com"}, "a@x.com|b@x.com|c@x.com"},
        {"a@x.com", "b@x.com", {"c@x.com", "a@x.com"}, "a@x.com|c@x.com|b@x.com"},
        {"a@x.com", "b@x.com", {"c@x.com"}, "b@x.com|c@x.com"},
        {"a@x.com", "a@x.com", {"c@x.com"}, "a@x.com|c@x.com"},
    };
    for (const auto& row : cases) {
        addContact("s1", "s1", row.stored);
        EXPECT_EQ(ask("/Contacts/AddIn/s1/Contact", "PUT", {contactXml(row.primary, "s1", row.alternates)}), 200);
        EXPECT_EQ(addressesOf("s1"), row.expected);
    }
    // Not stored: a new row.
    EXPECT_EQ(ask("/Contacts/AddIn/s7/Contact", "PUT", {contactXml("new@x.com", "s7")}), 200);
    EXPECT_THAT(contactIds(), ElementsAre("s1", "s7"));
}

TEST_F(ContactVerbs, TheRuntimesOwnContactIsFoundByItsSrcId)
{
    // Made in the runtime, then given its mail-client id.
    addContact("c100", "", "eve@x.com");
    EXPECT_EQ(ask("/Contacts/AddIn/UpdateSrc", "POST",
                  {"<Updates><SrcIDUpdate><ContactID>c100</ContactID><SrcID>s5</SrcID></SrcIDUpdate></Updates>"}),
              200);
    EXPECT_EQ(srcIdOf("c100"), "s5");
    // The path carries SrcID s5 while the row is c100; a lookup by contact id alone would add a
    // second row, s5.
    EXPECT_EQ(ask("/Contacts/AddIn/s5/Contact", "PUT", {contactXml("eve@x.com", "s5", {"alt@x.com"})}), 200);
    EXPECT_EQ(ask("/Contacts/AddIn/UpdateMultiple", "POST",
                  {"<Contacts>" + contactXml("eve@x.com", "s5", {"alt@x.com", "more@x.com"}) + "</Contacts>"}),
              200);
    EXPECT_THAT(contactIds(), ElementsAre("c100"));
    EXPECT_EQ(addressesOf("c100"), "eve@x.com|alt@x.com|more@x.com");
    EXPECT_EQ(ask("/Contacts/AddIn/s5/Contact", "DELETE"), 200);
    EXPECT_THAT(contactIds(), IsEmpty());
    // A single delete of an unknown id answers 404, while DelMultiple accepts one in its list.
    EXPECT_EQ(ask("/Contacts/AddIn/s5/Contact", "DELETE"), 404);
}

// The runtime hands the mail client a contact by its address alone and
// learns its name later: the mail client's copy, coming back without one,
// does not take the name away; a name the mail client gives wins.
TEST_F(ContactVerbs, AnUpdateWithoutANameKeepsTheStoredName)
{
    addContact("c100", "s5", "bob@x.com");
    ASSERT_TRUE(TContactTable(kUser).nameIfUnnamed("c100", "Bob", "Ray"));
    // Reads the row afresh at each call, so each check sees what the last request stored.
    auto name = [] {
        TContact stored;
        TContactTable::DbEntry entry(kUser, 0, "c100");
        TSerialXML::load(entry, stored);
        return stored.fullName();
    };
    auto named = [](const std::string& first) {
        return "<Contact><FirstName>" + first + "</FirstName><LastName></LastName><Email><Pri>bob@x.com</Pri>"
               "<Alts/></Email><SrcID>s5</SrcID></Contact>";
    };
    EXPECT_EQ(ask("/Contacts/AddIn/s5/Contact", "PUT", {named("")}), 200);
    EXPECT_EQ(name(), "Bob Ray");
    EXPECT_EQ(ask("/Contacts/AddIn/UpdateMultiple", "POST", {"<Contacts>" + named("") + "</Contacts>"}), 200);
    EXPECT_EQ(name(), "Bob Ray");
    EXPECT_EQ(ask("/Contacts/AddIn/s5/Contact", "PUT", {named("Robert")}), 200);
    // First and last name are taken together: the sent empty last name replaces Ray, and the space
    // between the two remains.
    EXPECT_EQ(name(), "Robert ");
}

TEST_F(ContactVerbs, TheContactIsReadByItsId)
{
    addContact("s1", "s1", "eve@x.com");
    EXPECT_EQ(ask("/Contacts/AddIn/s1/Contact", "GET"), 200);
    EXPECT_EQ(server->answer("Contact/Email/Pri"), "eve@x.com");
}

TEST_F(ContactVerbs, ADeletedSharingContactsActionsRunOnlyWhenReachable)
{
    addContact("plain", "plain", "p@x.com");
    addContact("s1", "s1", "eve@x.com", {}, "zeve");
    addContact("s2", "s2", "fay@x.com", {}, "zfay");
    TPendingAction::make(TPENDING_P2P_ACCESS_NOTIF, kUser, "zeve")->save();
    TPendingAction::make(TPENDING_P2P_ACCESS_NOTIF, kUser, "zfay")->save();

    EXPECT_EQ(ask("/Contacts/AddIn/plain/Contact", "DELETE"), 200);
    EXPECT_THAT(addinCalls(), ElementsAre("revoke:plain"));

    forgetAddinCalls();
    EXPECT_EQ(ask("/Contacts/AddIn/DelMultiple", "POST", {"<ContactIds><ContactID>s1</ContactID><ContactID>none</ContactID></ContactIds>"}), 200);
    // zeve has a stored action too, but it does not run: the user is neither known to the peer
    // binding nor connected at this point.
    EXPECT_THAT(addinCalls(), ElementsAre("revoke:s1"));

    forgetAddinCalls();
    setPeerKnowsUser(true);
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(kUser);
    // The machine changes state asynchronously, so the delete has to wait for the connection or
    // the action might not run.
    machine->requestState(TTaskFsm::CONNECTED);
    ASSERT_TRUE(waitUntil([&] { return machine->isConnected(); }));
    EXPECT_EQ(ask("/Contacts/AddIn/s2/Contact", "DELETE"), 200);
    // The action is found by the contact's zorbelId, not by its contact id.
    EXPECT_THAT(addinCalls(), ElementsAre("revoke:s2", "run:5:zfay"));
    EXPECT_THAT(contactIds(), IsEmpty());
}

TEST_F(ContactVerbs, DeletionByAddressTakesOnlyTheExactAddress)
{
    addContact("s1", "s1", "eve@x.com");
    addContact("s2", "s2", "eve@x.com.au");
    addContact("s3", "s3", "other@x.com", {"eve@x.com"});
    addContact("s4", "s4", "other@x.com", {"eve@x.com.au"});
    addContact("s5", "s5", "e_e@x.com");
    addContact("s6", "s6", "eve@x.com.au", {"xeve@x.com"});
    // Case does not matter: s1 matches by its primary and s3 by an alternate. The addresses in s2
    // and s4 merely begin with the sent one, and the alternate of s6 ends with it.
    EXPECT_EQ(ask("/Contacts/AddIn/DelByEmail", "POST", {contactXml("EVE@x.com", "")}), 200);
    EXPECT_THAT(contactIds(), ElementsAre("s2", "s4", "s5", "s6"));
    // LIKE's wildcards are plain characters here.
    EXPECT_EQ(ask("/Contacts/AddIn/DelByEmail", "POST", {contactXml("e%@x.com", "")}), 200);
    EXPECT_EQ(ask("/Contacts/AddIn/DelByEmail", "POST", {contactXml("eve_x.com", "")}), 200);
    EXPECT_EQ(ask("/Contacts/AddIn/DelByEmail", "POST", {contactXml("", "")}), 200);
    EXPECT_THAT(contactIds(), ElementsAre("s2", "s4", "s5", "s6"));
}

TEST_F(ContactVerbs, ANewSrcIdSetsTheFreeBusyAddressOfAContactThatGrantsAccess)
{
    addContact("c1", "", "eve@x.com", {}, "zeve", 0);
    addContact("c2", "", "fay@x.com", {}, "zfay", 1);
    EXPECT_EQ(ask("/Contacts/AddIn/UpdateSrc", "POST",
                  {"<Updates><SrcIDUpdate><ContactID>c1</ContactID><SrcID>s1</SrcID></SrcIDUpdate>"
                   "<SrcIDUpdate><ContactID>c2</ContactID><SrcID>s2</SrcID></SrcIDUpdate></Updates>"}),
              200);
    EXPECT_EQ(srcIdOf("c1"), "s1");
    EXPECT_EQ(srcIdOf("c2"), "s2");
    // Both contacts get their SrcID, but c1 has remote access 0 and so causes no status call. The
    // call names the new SrcID s2, while the address ends in the contact id c2.
    EXPECT_THAT(addinCalls(), ElementsAre("status:s2:http://127.0.0.1/fb/c2"));
}

TEST_F(ContactVerbs, NewContactsAreThoseWithoutAMailClientItem)
{
    addContact("c1", "", "eve@x.com");
    addContact("s2", "s2", "fay@x.com");
    EXPECT_EQ(ask("/NewContacts", "GET"), 200);
    EXPECT_EQ(server->answer("Contacts/Contact/ContactID"), "c1");
    // An empty second element shows that s2 was left out.
    EXPECT_EQ(server->answer("Contacts/Contact[2]/ContactID"), "");
}

}
