/*
 * Checks creating, renaming, filling and deleting contact groups through the server's group verbs,
 * with names, member counts and totals read back from the group list. The fixture's helpers post
 * one request each, and the reading ones then take a value out of server->last(). That reply is
 * shared state: it holds only until the next request, so a value must be taken before asking
 * again. Several checks use this on purpose and read Total or Ungrouped from the list that count()
 * has just fetched.
 */
#include "uisessiontest.h"

#include "tables/tgroupmembertable.h"

namespace {
class GroupVerbsTest : public UiSessionTest
{
protected:
    void SetUp() override { UiSessionTest::SetUp(); startShell(); openAnn(); }
    // The new group's id.
    std::string newGroup(const std::string& name)
    {
        // EXPECT is used because gtest's fatal assertions compile only in functions returning
        // void. The name goes into the XML unescaped, so it must hold no markup characters; the
        // quote in O'Brien is plain text inside an element.
        EXPECT_EQ(server->ask(base + "/Groups", "POST", "<Group><Name>" + name + "</Name></Group>"), 200);
        return server->last().getValue("/TMsg/TRes/Group/GroupID");
    }
    std::string groupName(const std::string& groupId)
    {
        // The list answers in JSON unless told otherwise, and the path lookup below needs XML.
        EXPECT_EQ(server->ask(base + "/GetGroups", "POST", "<JSON>false</JSON>"), 200);
        return server->last().getValue("/TMsg/TRes/GroupsAndTotals/Groups/Group[GroupID='" + groupId + "']/Name");
    }
    std::string count(const std::string& groupId)
    {
        // Leaves the whole list as the last reply, from which callers also read the totals.
        EXPECT_EQ(server->ask(base + "/GetGroups", "POST", "<JSON>false</JSON>"), 200);
        return server->last().getValue("/TMsg/TRes/GroupsAndTotals/Groups/Group[GroupID='" + groupId +
                                       "']/NumContacts");
    }
    // Returns the status instead of expecting 200, so that refusals can be checked through the
    // same helper.
    int member(const std::string& groupId, const std::string& verb, const std::string& contactId)
    {
        return server->ask(base + "/Groups/" + groupId + "/" + verb, "POST",
                           "<GroupMember><ContactID>" + contactId + "</ContactID></GroupMember>");
    }
};
}

TEST_F(GroupVerbsTest, NamesAreMadeUniqueOnCreateAndRename)
{
    EXPECT_EQ(groupName(newGroup("Work")), "Work");
    EXPECT_EQ(groupName(newGroup("Work")), "Work2");
    const std::string third = newGroup("Work");
    EXPECT_EQ(groupName(third), "Work3");
    // A quote in a name is a name like any other.
    EXPECT_EQ(groupName(newGroup("O'Brien")), "O'Brien");
    EXPECT_EQ(groupName(newGroup("O'Brien")), "O'Brien2");

    const std::string home = newGroup("Home");
    // A rename to the group's own present name counts as taken too: Home comes back as Home2.
    EXPECT_EQ(server->ask(base + "/Groups/" + home + "/Group", "POST", "<Group><Name>Home</Name></Group>"), 200);
    EXPECT_EQ(groupName(home), "Home2");
    EXPECT_EQ(server->ask(base + "/Groups/" + third + "/Group", "POST", "<Group><Name>Play</Name></Group>"), 200);
    EXPECT_EQ(groupName(third), "Play");
    EXPECT_EQ(count(third), "0");
}

TEST_F(GroupVerbsTest, MembershipsKeepTheCountsAndTotals)
{
    addContact("C1", "Bob", "bob@example.com");
    addContact("C2", "Cy", "cy@example.com");
    addContact("C3", "Di", "di@example.com");
    const std::string a = newGroup("A");
    const std::string b = newGroup("B");

    EXPECT_EQ(member(a, "AddGroupMember", "C1"), 200);
    // A second add of the same contact is refused and must not raise the count, which stays at 1.
    EXPECT_EQ(member(a, "AddGroupMember", "C1"), 500);
    EXPECT_EQ(count(a), "1");
    EXPECT_EQ(member(a, "AddGroupMember", "C2"), 200);
    EXPECT_EQ(member(b, "AddGroupMember", "C1"), 200);
    EXPECT_EQ(count(a), "2");
    EXPECT_EQ(count(b), "1");
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/GroupsAndTotals/Total"), "3");
    // C1 is in A and B, C2 in A and C3 in neither, so only C3 is ungrouped.
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/GroupsAndTotals/Ungrouped"), "1");

    // ALL in place of a group id takes the contact out of every group in one request: A falls from
    // 2 to 1, B from 1 to 0, and C1 joins C3 among the ungrouped.
    EXPECT_EQ(server->ask(base + "/Groups/ALL/DelGroupMember", "POST",
                          "<GroupMember><ContactID>C1</ContactID></GroupMember>"),
              200);
    EXPECT_EQ(count(a), "1");
    EXPECT_EQ(count(b), "0");
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/GroupsAndTotals/Ungrouped"), "2");

    EXPECT_EQ(member(a, "DelGroupMember", "C2"), 200);
    EXPECT_EQ(count(a), "0");
    // C2 is put back so that the group is deleted with a member still in it; the delete has to
    // free that member, which brings the ungrouped to 3.
    EXPECT_EQ(member(a, "AddGroupMember", "C2"), 200);
    EXPECT_EQ(server->ask(base + "/Groups/" + a + "/Group", "DELETE"), 200);
    EXPECT_EQ(server->ask(base + "/GetGroups", "POST", "<JSON>false</JSON>"), 200);
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/GroupsAndTotals/Ungrouped"), "3");
    EXPECT_FALSE(server->last().exists("/TMsg/TRes/GroupsAndTotals/Groups/Group[GroupID='" + a + "']"));
}

TEST_F(GroupVerbsTest, GroupListIsJsonUnlessAskedOtherwise)
{
    newGroup("Friends");
    EXPECT_EQ(server->ask(base + "/GetGroups", "POST"), 200);
    EXPECT_EQ(server->last().getReplyKind(), TResponse::ReplyText);
    const std::string text = server->last().getText();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("{\"GroupsAndTotals\":{", 0), 0u) << text;
    EXPECT_NE(text.find("\"Name\":\"Friends\""), std::string::npos) << text;
    EXPECT_EQ(server->ask(base + "/GetGroups", "POST", "<JSON>false</JSON>"), 200);
    EXPECT_EQ(server->last().getReplyKind(), TResponse::ReplyXML);
}

TEST_F(GroupVerbsTest, RequestsThatCannotNameTheirRowsChangeNothing)
{
    addContact("C1", "Bob", "bob@example.com");
    const std::string g = newGroup("G");
    ASSERT_EQ(member(g, "AddGroupMember", "C1"), 200);
    // Called only to fetch the list from which the next line takes its starting value.
    count(g);
    const std::string ungrouped = server->last().getValue("/TMsg/TRes/GroupsAndTotals/Ungrouped");
    const std::string name = "<Group><Name>X</Name></Group>";
    const std::string c1 = "<GroupMember><ContactID>C1</ContactID></GroupMember>";
    // Malformed ids and empty bodies get 400. Adding with a well-formed but unknown group or
    // contact gets 404, and renaming unknown group 999 gets 500. Deletes that match no row still
    // answer 200, among them the ContactID with quotes, which is taken as one literal id.
    const RequestCase cases[] = {
        {"/Groups", "POST", "", 400},
        {"/Grouping", "POST", name, 400},
        {"/Groups/" + g + "/Group", "POST", "", 400},
        {"/Groups/abc/Group", "POST", name, 400},
        {"/Groups/1 OR 1=1/Group", "DELETE", "", 400},
        {"/Groups/-1/Group", "DELETE", "", 400},
        {"/Groups/999/Group", "POST", name, 500},
        {"/Groups/" + g + "/AddGroupMember", "POST", "<GroupMember><ContactID/></GroupMember>", 400},
        {"/Groups/" + g + "/AddGroupMember", "POST", "", 400},
        {"/Groups/999/AddGroupMember", "POST", c1, 404},
        {"/Groups/" + g + "/AddGroupMember", "POST", "<GroupMember><ContactID>nobody</ContactID></GroupMember>", 404},
        {"/Groups/" + g + "/DelGroupMember", "POST", "<GroupMember><ContactID>C1' OR ''='</ContactID></GroupMember>",
         200},
        {"/Groups/" + g + "'/DelGroupMember", "POST", c1, 400},
        {"/Groups/ALL/DelGroupMember", "POST", "<GroupMember><ContactID/></GroupMember>", 400},
        {"/Groups/999/Group", "DELETE", "", 200},
    };
    for (const RequestCase& c : cases)
        EXPECT_EQ(server->ask(base + c.path, c.method, c.body), c.status) << c.method << " " << c.path;
    // Checked once after all the cases, which share one group, so a change made by any of them
    // would show here.
    EXPECT_EQ(groupName(g), "G");
    EXPECT_EQ(count(g), "1");
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/GroupsAndTotals/Ungrouped"), ungrouped);
}
