/*
 * Tests groups and their members, which live in two tables that must agree: GroupMembers holds one
 * row for each contact in a group, and GroupInfo holds the group with a stored NumContacts. The
 * tests bring that number up to date with recountGroup after changing members, while
 * removeContactFromAllGroups recounts the groups it touches itself. Removing a group only marks
 * its row deleted, whereas removed members leave the table. Expected values are read through the
 * table classes and also by raw SQL, which sees deleted rows too.
 */
#include "tables/tgroupinfotable.h"
#include "tables/tgroupmembertable.h"
#include "tlogcapture.h"
#include "tuserdatabasefixture.h"
#include "xml/tgroupinfoxml.h"
#include "xml/tgroupmemberxml.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

#include <stdexcept>

namespace {

class GroupsTables : public UserDatabaseTest
{
protected:
    // Creates a group the way the browser interface does; answers its id.
    std::string createGroup(const std::string& name)
    {
        TGroupInfoList list;
        // No ID is given, as the table assigns it. It is then looked up by name among the live
        // groups, so a test should use each name for one live group only.
        list.addCopy(TGroupInfoXML()).name = name;
        TXMLDoc doc("");
        TSerialXML::toMessage(list, doc, "/");
        TGroupInfoTable::DbEntries(db, "").write(doc);
        return raw("SELECT GroupID FROM GroupInfo WHERE deleted=0 AND " +
                   TGroupInfoTable::nameCondition(name).text());
    }

    bool loadGroup(const std::string& id, TGroupInfoXML& group)
    {
        TGroupInfoTable::DbEntry entry(db, id);
        TXMLDoc doc("");
        if (!entry.load(doc))
            return false;
        TSerialXML::fromMessage(group, doc, "/");
        return true;
    }

    // The condition matches exactly the row being written, so adding the same pair again replaces
    // it and does not double it. It returns void because ASSERT_TRUE needs that.
    void addMember(const std::string& groupId, const std::string& contactId)
    {
        TGroupMemberXML member;
        member.groupID.fromText(groupId);
        member.contactID = contactId;
        TGroupMemberListXML list;
        list.addCopy(member);
        TXMLDoc doc("");
        TSerialXML::toMessage(list, doc, "/");
        ASSERT_TRUE(TGroupMemberTable::DbEntries(db, TGroupMemberTable::memberRowCondition(member).text()).write(doc));
    }

    void removeMember(const std::string& groupId, const std::string& contactId)
    {
        TGroupMemberXML member;
        member.groupID.fromText(groupId);
        member.contactID = contactId;
        TGroupMemberTable::DbEntries(db, TGroupMemberTable::memberRowCondition(member).text()).remove();
    }

    // Counts the member rows themselves, not the NumContacts stored with the group.
    int members(const std::string& groupId)
    {
        return TGroupMemberTable::DbEntries(db, TGroupMemberTable::memberCondition(groupId).text()).count();
    }
};

TEST_F(GroupsTables, ConditionTexts)
{
    // The ID -1 stands for no group and selects rows whose GroupID is null.
    EXPECT_EQ(TGroupMemberTable::memberCondition("-1").text(), "GroupID ISNULL ");
    EXPECT_EQ(TGroupMemberTable::memberCondition("7").text(), "GroupMembers.GroupID='7'");
    TGroupMemberXML member;
    member.groupID.set(7);
    member.contactID = "c";
    EXPECT_EQ(TGroupMemberTable::memberRowCondition(member).text(), "(ContactID='c') AND GroupMembers.GroupID='7'");
    member.groupID.set(-1);
    // Here -1 drops the group clause altogether, so the condition matches the contact in whatever
    // group it is.
    EXPECT_EQ(TGroupMemberTable::memberRowCondition(member).text(), "ContactID='c'");
    member.contactID = "";
    // With neither group nor contact there is nothing left to narrow the rows, so it throws and
    // returns no condition that would match too much.
    EXPECT_THROW(TGroupMemberTable::memberRowCondition(member), std::runtime_error);
    EXPECT_EQ(TGroupInfoTable::nameCondition("Mo's").text(), "Name='Mo''s'");
    EXPECT_EQ(TGroupInfoTable::groupIdCondition("3").text(), "GroupID='3'");
}

TEST_F(GroupsTables, ScenarioCreatedFilledRecountedRenamedAndRemoved)
{
    std::string id = createGroup("Friends");
    ASSERT_FALSE(id.empty());
    addMember(id, "100");
    addMember(id, "200");
    addMember(id, "200");  // written again: still one row
    EXPECT_EQ(members(id), 2);
    removeMember(id, "100");
    // The stored number becomes 1, as only contact 200 is left.
    ASSERT_TRUE(TGroupMemberTable::recountGroup(db, id));

    TGroupInfoXML group;
    ASSERT_TRUE(loadGroup(id, group));
    EXPECT_EQ(group.name.get(), "Friends");
    EXPECT_EQ(group.numContacts.get(), 1);

    // The loaded group is changed and saved whole, so its count of 1 is written back along with
    // the new name.
    group.name = "Close friends";
    TXMLDoc doc("");
    TSerialXML::toMessage(group, doc, "/");
    ASSERT_TRUE(TGroupInfoTable::DbEntry(db, id).save(doc));
    TGroupInfoXML renamed;
    ASSERT_TRUE(loadGroup(id, renamed));
    EXPECT_EQ(renamed.name.get(), "Close friends");
    EXPECT_EQ(renamed.numContacts.get(), 1);
    // The save updated the row in place; a second row would mean the rename had created a new
    // group.
    EXPECT_EQ(raw("SELECT count(*) FROM GroupInfo"), "1");

    TGroupInfoTable::DbEntry(db, id).remove();
    TGroupMemberTable::DbEntries(db, TGroupMemberTable::memberCondition(id).text()).remove();
    EXPECT_FALSE(loadGroup(id, renamed));
    // The group no longer loads, yet its row is still there, marked deleted.
    EXPECT_EQ(raw("SELECT deleted FROM GroupInfo WHERE GroupID=" + id), "1");
    EXPECT_EQ(raw("SELECT count(*) FROM GroupMembers"), "0");
}

TEST_F(GroupsTables, RemovingAContactFromAllGroupsRecountsThem)
{
    std::string a = createGroup("A"), b = createGroup("B"), c = createGroup("C");
    addMember(a, "x");
    addMember(b, "x");
    addMember(b, "y");
    addMember(c, "y");
    // Brings the stored counts to 1 for A, 2 for B and 1 for C, so that the removal below has
    // something to change.
    for (const std::string& id : {a, b, c})
        ASSERT_TRUE(TGroupMemberTable::recountGroup(db, id));

    TGroupInfoTable(db).touch();  // a known time before the removal
    ASSERT_TRUE(TGroupMemberTable::removeContactFromAllGroups(db, "x"));
    // A falls from 1 to 0 and B from 2 to 1, while C never held x and stays at 1.
    EXPECT_EQ(raw("SELECT count(*) FROM GroupMembers WHERE ContactID='x'"), "0");
    EXPECT_EQ(raw("SELECT NumContacts FROM GroupInfo WHERE GroupID=" + a), "0");
    EXPECT_EQ(raw("SELECT NumContacts FROM GroupInfo WHERE GroupID=" + b), "1");
    EXPECT_EQ(raw("SELECT NumContacts FROM GroupInfo WHERE GroupID=" + c), "1");

    // A contact in no group: nothing deleted, nothing recounted.
    std::string lastmod = raw("SELECT max(lastmod) FROM GroupInfo");
    ASSERT_TRUE(TGroupMemberTable::removeContactFromAllGroups(db, "nobody"));
    EXPECT_EQ(raw("SELECT count(*) FROM GroupMembers"), "2");
    // An unchanged newest lastmod shows that no group row was written again.
    EXPECT_EQ(raw("SELECT max(lastmod) FROM GroupInfo"), lastmod);
}

TEST_F(GroupsTables, RecountOfAMissingGroupCreatesNothing)
{
    std::string gone = createGroup("Gone");
    addMember(gone, "x");
    TGroupInfoTable::DbEntry(db, gone).remove();
    // Has to exist before the calls whose warnings it is to catch.
    TLogCapture log("Zorbel.RT.DB.GroupMembers");
    // A removed group, the ID for no group, an ID never created and one with a quote in it must
    // each be refused.
    for (const std::string& id : {gone, std::string("-1"), std::string("999"), std::string("x'1")})
        EXPECT_FALSE(TGroupMemberTable::recountGroup(db, id)) << id;
    EXPECT_TRUE(log.contains("not recounting group", "WARN"));
    // The one row is the removed group; a recount that saved without looking first could have
    // added others.
    EXPECT_EQ(raw("SELECT count(*) FROM GroupInfo"), "1");
    // Contact x is still a member of the removed group, so a recount that went ahead would have
    // stored 1.
    EXPECT_EQ(raw("SELECT NumContacts FROM GroupInfo"), "0");
}

TEST_F(GroupsTables, TouchRecordsAChangeWithoutARow)
{
    TGroupInfoTable table(db);
    // No update time is recorded until the first change, so the row found after touch comes from
    // touch alone.
    EXPECT_EQ(raw("SELECT count(*) FROM TableUpdateTime WHERE TableName='GroupInfo'"), "0");
    table.touch();
    EXPECT_EQ(raw("SELECT count(*) FROM TableUpdateTime WHERE TableName='GroupInfo'"), "1");
    EXPECT_EQ(raw("SELECT count(*) FROM GroupInfo"), "0");
}

}
