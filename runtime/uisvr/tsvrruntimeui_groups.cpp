/*
 * Lists, creates, renames and deletes a user's contact groups and adds or removes their members.
 * Small helpers at the top turn path, body and session into checked values, and the verbs that use
 * them return early, before changing a table, when one is missing. Groups and memberships are
 * separate rows, so the verbs keep them in step themselves: deleting a group clears both, and
 * adding a member first checks that both ends exist. The stored member count is refreshed by the
 * observer, not by the verbs.
 */
#include "uisvr/tsvrruntimeui_groups.h"

#include "command/tcommandstatus.h"
#include "log/tloggerptr.h"
#include "log/tlogtext.h"
#include "tables/tcontacttable.h"
#include "tables/tgroupinfotable.h"
#include "tables/tgroupmembertable.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/tgroupinfoxml.h"
#include "xml/tgroupmemberxml.h"
#include "xml/tgroupsandtotalsxml.h"

#include <cstdlib>

namespace {
// The static inside the function delays the logger lookup to the first use, away from static
// initialization.
const TLoggerPtr& groupLogger()
{
    static TLoggerPtr logger = getLogger("UI.SVR");
    return logger;
}

// The group id of the path, when it can name a row.
bool pathGroupId(TIfCommand::Noun* noun, std::string& groupId)
{
    groupId = TUIVerbContext::itemId(noun);
    // The id goes on into query conditions and atoi, so a text that is not a row number has to
    // stop here.
    if (TUIVerbContext::isRowNumber(groupId))
        return true;
    LOG4CXX_WARN(groupLogger(), "not a group id: " << TLogText::loggable(groupId));
    return false;
}

// The posted membership; false without one or without its contact.
bool postedMember(TRequest& request, TGroupMemberXML& member)
{
    if (!request.hasBody(member))
        return false;
    request.getBody(&member);
    return !member.contactID.get().empty();
}

// The session user, the path's group and the posted membership (its group
// set) of a membership verb; the status to answer when one is missing.
int membershipRequest(TIfCommand::Noun* noun, TRequest& request, std::string& userId, std::string& groupId,
                      TGroupMemberXML& member)
{
    // Path and body are checked before the session, so a malformed request is answered as one even
    // without a user. The output arguments are complete only on StatusSuccess; after a failure
    // some may already be filled.
    if (!pathGroupId(noun, groupId) || !postedMember(request, member))
        return StatusBadRequest;
    userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    // The path decides the group: a group id in the posted body is overwritten. atoi reports no
    // errors, so it relies on the row number check made above.
    member.groupID.set(std::atoi(groupId.c_str()));
    return StatusSuccess;
}

bool groupExists(const std::string& userId, const std::string& groupId)
{
    return TGroupInfoTable::DbEntry(userId, groupId).exists();
}

bool contactExists(const std::string& userId, const std::string& contactId)
{
    return TContactTable(userId).countAll(TContactTable::keyCondition(0, contactId)) > 0;
}
}

void TSvrRuntimeUI::addGroupVerbs(Catalog& catalog)
{
    catalog.addVerb("GetGroups", [](const Route&) { return std::make_unique<GetGroups>(); });
    catalog.addVerb("NewGroupsPost", [](const Route&) { return std::make_unique<NewGroupsPost>(); });
    catalog.addVerb("EditGroup", [](const Route&) { return std::make_unique<EditGroup>(); });
    catalog.addVerb("DeleteGroupPost", [](const Route&) { return std::make_unique<DeleteGroupPost>(); });
    catalog.addVerb("AddContactToGroup", [](const Route&) { return std::make_unique<AddContactToGroup>(); });
    catalog.addVerb("DeleteContactFromGroup", [](const Route&) { return std::make_unique<DeleteContactFromGroup>(); });
    catalog.addVerb("DeleteContactFromAllGroups",
                    [](const Route&) { return std::make_unique<DeleteContactFromAllGroups>(); });
    catalog.addObserver("GroupMemberObserver", [](const Route&) { return std::make_unique<GroupMemberObserver>(); });
}

int TSvrRuntimeUI::GetGroups::execute(Noun* noun, TRequest& request, TResponse& response)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    TSerialXML::Bool json("JSON");
    // JSON is the default here; XML is sent only when the request carries a JSON element that says
    // false.
    json.set(true);
    if (request.hasBody(json))
        request.getBody(&json);

    TGroupsAndTotalsXML totals;
    TGroupInfoTable::DbEntries groups(userId, std::string());
    TSerialXML::load(groups, totals.groups);
    // Both numbers are counted from the contacts. Adding up group sizes would not give the total,
    // since a contact can be in several groups or in none.
    totals.total.set(TContactTable(userId).countAll(TDatabase::Condition()));
    totals.ungrouped.set(TContactTable::DbEntries(userId, TGroupMemberTable::ungroupedCondition().text()).count());
    if (json.get())
        response.setJsonText(totals);
    else
        response.setBody(totals);
    return StatusSuccess;
}

void TSvrRuntimeUI::GroupAddEditVerb::makeUniqueName(TGroupInfoXML& group, const std::string& userId)
{
    // The number is put after the posted text, not after the last try. With "Team" and "Team2"
    // stored, a posted "Team" is tried as "Team", then "Team2", and ends as "Team3".
    const std::string posted = group.name.get();
    for (int next = 2; TGroupInfoTable::DbEntries(userId, TGroupInfoTable::nameCondition(group.name.get()).text())
                           .count() > 0;
         ++next)
        group.name = posted + std::to_string(next);
}

int TSvrRuntimeUI::GroupAddEditVerb::postedGroup(Noun* noun, TRequest& request, std::string& userId,
                                                 TGroupInfoXML& group)
{
    userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    if (!request.hasBody(group))
        return StatusBadRequest;
    request.getBody(&group);
    // Runs last because names are compared within one user's groups, so the user has to be known
    // and the body read.
    makeUniqueName(group, userId);
    return StatusSuccess;
}

int TSvrRuntimeUI::NewGroupsPost::execute(Noun* noun, TRequest& request, TResponse& response)
{
    std::string userId;
    TGroupInfoXML group;
    const int status = postedGroup(noun, request, userId, group);
    if (status != StatusSuccess)
        return status;

    // Selects by the new name, which makeUniqueName has just found unused. The same selection can
    // therefore write the group and then read that one row back.
    TGroupInfoTable::DbEntries selection(userId, TGroupInfoTable::nameCondition(group.name.get()).text());
    TGroupInfoList list;
    list.addCopy(group);
    TSerialXML::save(selection, list);

    TGroupInfoList stored;
    TSerialXML::load(selection, stored);
    // No row means the save did not take; several mean that the name does not point to one group.
    // Either way there is no single record to answer with.
    if (stored.size() != 1) {
        LOG4CXX_ERROR(groupLogger(), "error writing groups");
        return StatusFail;
    }
    // Answers the record as read back from the table, not the posted one.
    response.setBody(stored.at(0));
    return StatusSuccess;
}

int TSvrRuntimeUI::EditGroup::execute(Noun* noun, TRequest& request, TResponse&)
{
    // Tested apart from pathGroupId so that the log tells a route without an id from an id that is
    // malformed.
    if (!TUIVerbContext::hasItemId(noun)) {
        TUIVerbContext::sessionUser(noun);
        LOG4CXX_WARN(groupLogger(), "no group named to edit");
        return StatusBadRequest;
    }
    std::string groupId;
    if (!pathGroupId(noun, groupId))
        return StatusBadRequest;
    std::string userId;
    TGroupInfoXML posted;
    const int status = postedGroup(noun, request, userId, posted);
    if (status != StatusSuccess)
        return status;

    TGroupInfoTable::DbEntry entry(userId, groupId);
    TXMLDoc loaded("");
    if (!entry.exists() || !entry.load(loaded))
        return StatusFail;
    TGroupInfoXML group;
    TSerialXML::fromMessage(group, loaded, "/");
    // Only the name is taken from the posted group. The rest of the record is written back as
    // loaded, so other posted fields have no effect.
    group.name = posted.name.get();
    TXMLDoc record("");
    TSerialXML::toMessage(group, record, "/");
    return entry.save(record) ? StatusSuccess : StatusFail;
}

int TSvrRuntimeUI::DeleteGroupPost::execute(Noun* noun, TRequest&, TResponse&)
{
    std::string groupId;
    if (!pathGroupId(noun, groupId))
        return StatusBadRequest;
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    // The memberships have to go with the group, or their contacts would still count as grouped.
    // An id without a row also ends in success.
    TGroupInfoTable::DbEntry(userId, groupId).remove();
    TGroupMemberTable::DbEntries(userId, TGroupMemberTable::memberCondition(groupId).text()).remove();
    return StatusSuccess;
}

int TSvrRuntimeUI::AddContactToGroup::execute(Noun* noun, TRequest& request, TResponse&)
{
    std::string userId;
    std::string groupId;
    TGroupMemberXML member;
    const int status = membershipRequest(noun, request, userId, groupId, member);
    if (status != StatusSuccess)
        return status;
    // A membership of a group or contact that does not exist would count
    // the contact as grouped, or the group too high.
    if (!groupExists(userId, groupId) || !contactExists(userId, member.contactID.get()))
        return StatusNotFound;

    // Matches this one pair of group and contact, and serves both as the duplicate test and as the
    // target of the write. A contact already in the group is answered with StatusFail and nothing
    // is written.
    TGroupMemberTable::DbEntries selection(userId, TGroupMemberTable::memberRowCondition(member).text());
    if (selection.count() > 0)
        return StatusFail;
    TGroupMemberListXML list;
    list.addCopy(member);
    TXMLDoc document("");
    TSerialXML::toMessage(list, document, "/");
    return selection.write(document) ? StatusSuccess : StatusFail;
}

int TSvrRuntimeUI::DeleteContactFromGroup::execute(Noun* noun, TRequest& request, TResponse&)
{
    std::string userId;
    std::string groupId;
    TGroupMemberXML member;
    const int status = membershipRequest(noun, request, userId, groupId, member);
    if (status != StatusSuccess)
        return status;
    // Unlike AddContactToGroup, this does not ask whether group and contact exist, so a membership
    // left behind by either can still be removed. A missing membership is answered with success.
    TGroupMemberTable::DbEntries(userId, TGroupMemberTable::memberRowCondition(member).text()).remove();
    return StatusSuccess;
}

int TSvrRuntimeUI::DeleteContactFromAllGroups::execute(Noun* noun, TRequest& request, TResponse&)
{
    TUIVerbContext::itemId(noun);
    TGroupMemberXML member;
    if (!postedMember(request, member))
        return StatusBadRequest;
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    // Only the contact id of the body selects the rows; a group id posted with it is ignored.
    TGroupMemberTable::removeContactFromAllGroups(userId, member.contactID.get());
    return StatusSuccess;
}

void TSvrRuntimeUI::GroupMemberObserver::after(Noun* noun, const std::string&, TRequest&, TResponse&)
{
    const std::string groupId = TUIVerbContext::itemId(noun);
    const std::string userId = TUIVerbContext::sessionUser(noun);
    // The verb's answer is not consulted, so the recount does not depend on its status. Without a
    // session user nothing is recounted.
    if (!userId.empty())
        TGroupMemberTable::recountGroup(userId, groupId);
}
