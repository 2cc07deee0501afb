/*
 * Builds the table that ties a path and an HTTP method to the names of the verb, noun, storage
 * factory and observer serving them. row() gives a plain route, and stored(), observed() and
 * ping() fill in further fields, so an entry is one nested expression. The names are plain strings
 * that the sign-in, space and pass-through code also uses to register its makers in a catalog, so
 * a name changed on one side only no longer matches. The finished table is built once and shared.
 */
#include "uisvr/tsvrruntimeui.h"

namespace {
using Route = TSvrRuntimeUI::Route;

// The base of every entry. Routes that pass false for logged include the ping routes and state
// queries such as /ServiceState.
Route row(const std::string& path, const std::string& method, const std::string& verb, const std::string& noun,
          bool logged = true)
{
    // The values are matched by position, so a member added to or moved within Route has to be
    // followed here. Many neighbours are strings, and two of them swapped would still compile.
    return Route{path, method, verb, noun, "/", "", 0, "", logged, "", "", ""};
}

// Names the factory for the storage behind a route. The kind tells apart routes that share one:
// AccessRequestsFactory gets 1 for /OutgoingRequests and 0 for /IncomingRequests. The document
// path stays "/" unless a row gives another, as the profile rows do with "/Profile".
Route stored(Route route, const std::string& factory, int kind = 0, const std::string& documentPath = "/")
{
    route.factory = factory;
    route.factoryKind = kind;
    route.documentPath = documentPath;
    return route;
}

Route observed(Route route, const std::string& observer)
{
    route.observer = observer;
    return route;
}

Route ping(const std::string& collection, const std::string& table, const std::string& item,
           const std::string& filter = std::string())
{
    // Only the path depends on the collection; table, item and filter travel as fields of the
    // route, so the one verb name serves all pings.
    Route route = row("/Session/*/" + collection + "/Ping", "POST", "PingPost", "S", false);
    route.pingTable = table;
    route.pingItem = item;
    route.pingFilter = filter;
    return route;
}

std::vector<Route> buildRoutes()
{
    // Rows under this prefix name a noun, either "S" or a collection such as "Groups", while rows
    // outside it leave the noun empty. The verbs and factories depend on the choice:
    // SearchSpacePost casts its noun to SessionNoun, and SpaceFactory casts its own to
    // UniqueIdNoun.
    const std::string s = "/Session/*";
    return {
        row("/Login", "POST", "LoginPost", ""),
        row("/Logoff", "POST", "LogoffPost", ""),
        row("/Register", "POST", "RegisterPost", ""),
        row("/Signon", "POST", "SignOnPost", ""),
        row("/UploadLogs", "POST", "UploadLogsPost", ""),
        row("/Exit", "POST", "ExitPost", ""),
        row("/GetSession", "GET", "GetSessionGet", ""),
        row("/AddToLog", "POST", "AddToLog", ""),
        row("/PageSettings", "GET", "PageSettingsGet", "", false),
        // The page files' row ("/TFile<version>/...") is built by the tree itself.
        row(s + "/JSONPing", "POST", "JSONPing", "S", false),
        row(s + "/SearchContacts", "POST", "SearchContactsPost", "S"),
        row(s + "/Progress", "GET", "GetStateProgress", "S"),
        row(s + "/DownloadProgress", "GET", "GetStateProgress", "S"),
        row(s + "/CalendarRead", "GET", "CalendarReadGet", "S", false),
        row(s + "/Signoff", "POST", "SignOffPost", "S"),
        row(s + "/SecuredPageUrl", "GET", "GetSecureUrl", "S"),
        row(s + "/Grouping", "POST", "EditGroup", "S"),
        row(s + "/Groups", "POST", "NewGroupsPost", "S"),
        row(s + "/Groups/ALL/DelGroupMember", "POST", "DeleteContactFromAllGroups", "Groups"),
        row(s + "/Groups/*/Group", "POST", "EditGroup", "Groups"),
        row(s + "/Groups/*/Group", "DELETE", "DeleteGroupPost", "Groups"),
        observed(row(s + "/Groups/*/AddGroupMember", "POST", "AddContactToGroup", "Groups"), "GroupMemberObserver"),
        observed(row(s + "/Groups/*/DelGroupMember", "POST", "DeleteContactFromGroup", "Groups"),
                 "GroupMemberObserver"),
        row(s + "/GetGroups", "POST", "GetGroups", "S"),
        row(s + "/UICommand", "POST", "UICommandPost", "S"),
        row(s + "/InitMeeting", "POST", "InitMeetingPost", "S"),
        stored(row(s + "/Profile", "GET", "TGetXML", "S"), "ProfileFactory", 0, "/Profile"),
        stored(row(s + "/Profile", "POST", "ProfilePut", "S"), "ProfileFactory", 0, "/Profile"),
        stored(row(s + "/Account", "GET", "TGetXML", "S"), "AccountSettingsFactory", 0, "/AccountSettings/Account"),
        stored(row(s + "/Contacts", "POST", "AddContactsPost", "S"), "ContactsFactory"),
        stored(row(s + "/Contacts", "GET", "TGetXML", "S"), "ContactsFactory"),
        ping("Contacts", "Contacts", "Contact"),
        stored(row(s + "/Contacts/*/Discover", "POST", "DiscoverContact", "Contacts"), "ContactFactory"),
        stored(row(s + "/Contacts/*", "GET", "JSONGet<TContact>", "Contacts"), "ContactFactory"),
        row(s + "/InitContact", "POST", "InitContactWindowPost", "S"),
        row(s + "/GetSpaces", "POST", "SearchSpacePost", "S"),
        stored(row(s + "/Spaces", "GET", "TGetXML", "S"), "SpacesFactory"),
        stored(row(s + "/Spaces", "POST", "AddSpacePost", "S"), "SpacesFactory"),
        ping("Spaces", "Spaces", "Space", "IsRemote = ''"),
        stored(row(s + "/Spaces/*", "GET", "TGetXML", "Spaces"), "SpaceFactory"),
        observed(stored(row(s + "/Spaces/*", "DELETE", "TDeleteXML", "Spaces"), "SpaceFactory"), "SpaceObserver"),
        row(s + "/BuddyStatus", "POST", "GetBuddyStatusVerb", "S"),
        observed(row(s + "/ZorbelStatus/*/StatusEntry/LocalAccess", "POST", "SetLocalAccess", "ZorbelStatus"),
                 "SendP2PMsg"),
        stored(row(s + "/OutgoingRequests", "POST", "RequestAddUpdate", "S"), "AccessRequestsFactory", 1),
        stored(row(s + "/OutgoingRequests", "GET", "JSONGet<TOutgoingRequestList>", "S"), "AccessRequestsFactory", 1),
        ping("OutgoingRequests", "OutgoingRequests", "Request"),
        stored(row(s + "/OutgoingRequests/*/Request", "GET", "JSONGet<TAccessRequest>", "OutgoingRequests"),
               "AccessRequestFactory", 1),
        stored(row(s + "/OutgoingRequests/*/Request", "POST", "RequestAddUpdate", "OutgoingRequests"),
               "AccessRequestFactory", 1),
        observed(stored(row(s + "/OutgoingRequests/*/Request", "DELETE", "RequestDelete", "OutgoingRequests"),
                        "AccessRequestFactory", 1),
                 "SendP2PMsg"),
        stored(row(s + "/IncomingRequests", "GET", "JSONGet<TIncomingRequestList>", "S"), "AccessRequestsFactory", 0),
        ping("IncomingRequests", "IncomingRequests", "Request"),
        observed(stored(row(s + "/IncomingRequests/*/Request", "GET", "JSONGet<TAccessRequest>", "IncomingRequests"),
                        "AccessRequestFactory", 0),
                 "IncomingRequestGetObserver"),
        row(s + "/IncomingRequests/*/Request/AccessResponse", "POST", "ResponsePut", "IncomingRequests"),
        row(s + "/Events", "GET", "GetEvents", "S"),
        row(s + "/CalendarEvents", "POST", "GetCalendarEvents", "S"),
        ping("CalendarEvents", "FreeBusyTbl", "Event"),
        row(s + "/CheckValidation", "POST", "CheckValidationCmd", "S"),
        row(s + "/RuntimeState/Ping", "GET", "GetRuntimeStateCmd", "S", false),
        row(s + "/MissingSettings", "GET", "MissingSettingsGet", "S", false),
        row(s + "/ServiceState", "GET", "ServiceStateGet", "S", false),
        row(s + "/UpgradeInfo", "GET", "GetUpgradeInfo", "S"),
        row(s + "/UpgradeChoice", "POST", "UpgradeChoicePost", "S"),
        row(s + "/Options", "POST", "ZorbelSetOptions", "S"),
        row(s + "/Options", "GET", "ZorbelGetOptions", "S"),
        row(s + "/SetPrimaryEmail", "POST", "SetContactPrimaryEmail", "S"),
        row(s + "/History", "POST", "GetHistory", "S"),
        row(s + "/History/DelEntry", "POST", "DeleteHistory", "S"),
        row(s + "/History/DelAll", "POST", "DeleteAllHistory", "S"),
        row(s + "/History/AckAll", "POST", "AckAllHistory", "S"),
        row(s + "/History/AckEntry", "POST", "AckHistory", "S"),
        ping("History", "History", "EntryID"),
        row(s + "/HttpPassThrough", "POST", "HttpPassThrough", "S"),
        row(s + "/AddToLog", "POST", "AddToLog", "S"),
        row(s + "/GetMappedValues", "POST", "GetMappedValues", "S"),
        row(s + "/SetMappedValues", "POST", "SetMappedValues", "S"),
        row(s + "/CalendarAppCommand", "POST", "CalendarAppCommand", "S"),
        row("/SpoofServer", "POST", "SpoofServerPost", ""),
        row("/ValidateConnected", "POST", "ValidateP2PConnected", ""),
        row("/SimNwConn", "POST", "SimulateNwConnectionPost", ""),
    };
}
}

const std::vector<TSvrRuntimeUI::Route>& TSvrRuntimeUI::routes()
{
    // A local static is initialised on the first call, exactly once even when several threads
    // arrive together. Callers get a reference to this one vector, not a copy.
    static const std::vector<Route> table = buildRoutes();
    return table;
}
