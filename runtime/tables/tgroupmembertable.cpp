/*
 * Maintains the memberships of contacts in groups and the member count stored with each group.
 * Group ids arrive as text and become conditions, which serve both for counting and for deleting
 * rows. recountGroup counts the rows of one group and writes the number into its TGroupInfoTable
 * record. That number is stored, not computed on reading, so code that changes memberships through
 * DbEntries has to call recountGroup afterwards, as removeContactFromAllGroups does.
 */
#include "tables/tgroupmembertable.h"

#include "database/txmldbadapter.h"
#include "log/tassert.h"
#include "log/tloggerptr.h"
#include "tables/tgroupinfotable.h"
#include "xml/tgroupinfoxml.h"
#include "xml/tgroupmemberxml.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

namespace {
const TLoggerPtr& groupsLogger()
{
    static TLoggerPtr logger = getLogger(std::string("Zorbel.RT.DB.") + TGroupMemberTable::kTableName);
    return logger;
}
}

TGroupMemberTable::Schema::Schema() : TableSchema(kTableName)
{
    addColumn("TblIdx", TDatabase::INTEGER);
    addColumn("GroupID", TDatabase::INTEGER);
    addColumn("ContactID", TDatabase::TEXT);
    setPrimaryKey("TblIdx", true);
}

const TGroupMemberTable::Schema& TGroupMemberTable::schema()
{
    static const Schema theSchema;
    return theSchema;
}

TGroupMemberTable::DbEntries::DbEntries(const std::string& dbName, const std::string& condition)
    : TXMLDbEntries(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName, "GroupMember", "GroupMembers",
                    TDatabase::Query(TDatabase::Condition(condition)), REPLACE)
{
}

TGroupMemberTable::TGroupMemberTable(const std::string& dbName)
    : TDatabase::Table(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName)
{
}

TGroupMemberTable::~TGroupMemberTable() = default;

TDatabase::Condition TGroupMemberTable::ungroupedCondition()
{
    return TDatabase::Condition("GroupID", TDatabase::IS_NULL, "");
}

// The comparison is on text, so only exactly "-1" means ungrouped. The column is written with its
// table name because TGroupInfoTable has a GroupID too, and a select joining both would find the
// bare name ambiguous.
TDatabase::Condition TGroupMemberTable::memberCondition(const std::string& groupId)
{
    TDatabase::Condition condition;
    if (groupId == kUngrouped)
        condition.andWith(ungroupedCondition());
    else
        condition.andWith(TDatabase::Condition("GroupMembers.GroupID", TDatabase::EQUAL, groupId));
    return condition;
}

TDatabase::Condition TGroupMemberTable::memberRowCondition(const TGroupMemberXML& member)
{
    TDatabase::Condition condition("ContactID", TDatabase::EQUAL, member.contactID.get());
    // A group of -1 adds nothing here, so the condition selects the contact's rows in every group.
    // Group 7 narrows it to the one membership in group 7.
    if (member.groupID.get() != -1)
        condition.andWith(memberCondition(std::to_string(member.groupID.get())));
    TASSERT(groupsLogger(), member.contactID.get() != "");
    return condition;
}

bool TGroupMemberTable::recountGroup(const std::string& dbName, const std::string& groupId)
{
    // Only a live group is counted: saving the record of a group that has no
    // row would insert a new, nameless group.
    if (groupId == kUngrouped || !TDatabase::isIntegerLiteral(groupId)) {
        LOG4CXX_WARN(groupsLogger(), "not recounting group " << groupId);
        return false;
    }
    TGroupInfoTable::DbEntry entry(dbName, groupId);
    TXMLDoc loaded("");
    if (!entry.exists() || !entry.load(loaded)) {
        LOG4CXX_WARN(groupsLogger(), "not recounting group " << groupId << ": no such group");
        return false;
    }
    // The stored record is loaded in full and saved back with only numContacts changed; saving a
    // freshly made record would lose the group's name.
    TGroupInfoXML group;
    TSerialXML::fromMessage(group, loaded, "/");

    DbEntries members(dbName, memberCondition(groupId).text());
    group.numContacts.set(members.count());

    TXMLDoc record("");
    TSerialXML::toMessage(group, record, "/");
    return entry.save(record);
}

bool TGroupMemberTable::removeContactFromAllGroups(const std::string& dbName, const std::string& contactId)
{
    TGroupMemberXML member;
    member.groupID.set(-1);
    member.contactID = contactId;
    DbEntries memberships(dbName, memberRowCondition(member).text());

    // The memberships must be read before they are removed, since afterwards nothing tells which
    // groups held the contact.
    TXMLDoc read("");
    memberships.read(read);
    TGroupMemberListXML list;
    TSerialXML::fromMessage(list, read, "/");

    memberships.remove();
    // Recounting follows the removal so that the new numbers leave the contact out. A contact in
    // groups 3 and 8 causes two recounts; a group without a live row is passed over and the loop
    // goes on.
    for (size_t i = 0; i < list.size(); ++i)
        recountGroup(dbName, std::to_string(list.at(i).groupID.get()));
    return true;
}
