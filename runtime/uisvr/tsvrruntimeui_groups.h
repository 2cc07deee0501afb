#pragma once
// Group verbs of the browser interface server: the user's contact groups
// ("GroupInfo") and their memberships ("GroupMembers").
#include "uisvr/tsvrruntimeui.h"

class TGroupInfoXML;
class TGroupMemberXML;

class TSvrRuntimeUI::GetGroups : public TIfCommand::Verb
{
public:
    GetGroups() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Base of the verbs that name a group: the posted name is made unique.
class TSvrRuntimeUI::GroupAddEditVerb : public TIfCommand::Verb
{
public:
    GroupAddEditVerb() : Verb("POST", true) {}

protected:
    // The session user and the posted group, renamed by makeUniqueName; the
    // status to answer when one is missing.
    static int postedGroup(Noun* noun, TRequest& request, std::string& userId, TGroupInfoXML& group);

private:
    // While a group of the record's name exists (the edited one too), the
    // name becomes the posted one followed by 2, 3, ...
    static void makeUniqueName(TGroupInfoXML& group, const std::string& userId);
};

class TSvrRuntimeUI::NewGroupsPost : public TSvrRuntimeUI::GroupAddEditVerb
{
public:
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// Renames the group of the path. On a route without a group id it cannot
// tell the group: 400, nothing changed.
class TSvrRuntimeUI::EditGroup : public TSvrRuntimeUI::GroupAddEditVerb
{
public:
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::DeleteGroupPost : public TIfCommand::Verb
{
public:
    DeleteGroupPost() : Verb("DELETE", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::AddContactToGroup : public TIfCommand::Verb
{
public:
    AddContactToGroup() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::DeleteContactFromGroup : public TIfCommand::Verb
{
public:
    DeleteContactFromGroup() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::DeleteContactFromAllGroups : public TIfCommand::Verb
{
public:
    DeleteContactFromAllGroups() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// After a membership changed: the group's stored member count.
class TSvrRuntimeUI::GroupMemberObserver : public TIfCommand::Observer
{
public:
    void after(Noun* noun, const std::string& method, TRequest& request, TResponse& response) override;
};
