/*
 * Describes the calls a client makes on the UI interface as small request classes, so that callers
 * pass typed values and the paths and methods stay in one place. Requests that need no session
 * derive from TRequest directly and, where the constructor is inline, give a path with a leading
 * slash. The others derive from SessionRequest, take the session id first and name a noun without
 * that slash. Nouns and methods have to agree with the server's routes, and a class name can
 * differ from its noun.
 */
#pragma once
// The requests of the UI interface; included by tifruntimeui.h.
#include "xml/taccesslevel.h"

class TIfRuntimeUI::Register : public TRequest
{
public:
    // Needs an account and a profile together but no session id, so it can be built before anyone
    // has signed in.
    Register(const TAccountXML& account, const TProfileXML& profile);
};

class TIfRuntimeUI::SignIn : public TRequest
{
public:
    // The path is "/Signon", not the class name, so search for the path when looking for the
    // route. "explicit" keeps a Leaf from turning silently into a request.
    explicit SignIn(const TSerialXML::Leaf& record) : TRequest("/Signon", "POST", &record) {}
};

class TIfRuntimeUI::Login : public TRequest
{
public:
    // Has the same shape as SignIn; the path alone separates them, and the type does not check
    // that the record is the one this path expects.
    explicit Login(const TSerialXML::Leaf& record) : TRequest("/Login", "POST", &record) {}
};

class TIfRuntimeUI::UploadLogs : public TRequest
{
public:
    // Neither a record nor a session id goes along; path and method say all there is to say.
    UploadLogs() : TRequest("/UploadLogs", "POST") {}
};

class TIfRuntimeUI::ExitRequest : public TRequest
{
public:
    ExitRequest() : TRequest("/Exit", "POST") {}
};

// A session request without a body: the session id and fixed noun path.
#define ZORBEL_UI_PLAIN_REQUEST(Name, Noun, Method)                                       \
    class TIfRuntimeUI::Name : public TIfRuntimeUI::SessionRequest                         \
    {                                                                                      \
    public:                                                                                \
        explicit Name(const std::string& session) : SessionRequest(session, Noun, Method) {} \
    };

// GetProgress("abc"), for example, becomes SessionRequest("abc", "Progress", "GET"). GetHistory
// and CheckValidation are POST although they carry no body, and several nouns differ from the
// class name: GetSentRequests asks for "OutgoingRequests".
ZORBEL_UI_PLAIN_REQUEST(GetProgress, "Progress", "GET")
ZORBEL_UI_PLAIN_REQUEST(GetProfile, "Profile", "GET")
ZORBEL_UI_PLAIN_REQUEST(GetHistory, "History", "POST")
ZORBEL_UI_PLAIN_REQUEST(GetSecureUrlReq, "SecuredPageUrl", "GET")
ZORBEL_UI_PLAIN_REQUEST(GetUpgradeInfo, "UpgradeInfo", "GET")
ZORBEL_UI_PLAIN_REQUEST(GetSentRequests, "OutgoingRequests", "GET")
ZORBEL_UI_PLAIN_REQUEST(GetReceivedRequests, "IncomingRequests", "GET")
ZORBEL_UI_PLAIN_REQUEST(GetAccount, "Account", "GET")
ZORBEL_UI_PLAIN_REQUEST(GetEvents, "Events", "GET")
ZORBEL_UI_PLAIN_REQUEST(RuntimeStatePing, "RuntimeState/Ping", "GET")
ZORBEL_UI_PLAIN_REQUEST(CheckValidation, "CheckValidation", "POST")
ZORBEL_UI_PLAIN_REQUEST(GetSpaces, "Spaces", "GET")
#undef ZORBEL_UI_PLAIN_REQUEST

class TIfRuntimeUI::SetProfile : public TIfRuntimeUI::SessionRequest
{
public:
    // Uses the noun that GetProfile reads; only the method and the body make this a post.
    SetProfile(const std::string& session, const TSerialXML::Leaf& profile)
        : SessionRequest(session, "Profile", "POST", &profile) {}
};

class TIfRuntimeUI::GetGroups : public TIfRuntimeUI::SessionRequest
{
public:
    explicit GetGroups(const std::string& session);
};

class TIfRuntimeUI::SearchContacts : public TIfRuntimeUI::SessionRequest
{
public:
    SearchContacts(const std::string& session, const std::string& nameFilter);
    // For a caller that already holds a filter record, which is sent as the body unchanged; the
    // overload above takes a plain name filter instead.
    SearchContacts(const std::string& session, const TSerialXML::Leaf& filter)
        : SessionRequest(session, "SearchContacts", "POST", &filter) {}
};

class TIfRuntimeUI::GetContact : public TIfRuntimeUI::SessionRequest
{
public:
    // Id "42" gives "Contacts/42". The id is joined as it stands, so it must already be fit to be
    // one path segment.
    GetContact(const std::string& session, const std::string& contactId)
        : SessionRequest(session, "Contacts/" + contactId, "GET") {}
};

class TIfRuntimeUI::HTTPPassThrough : public TIfRuntimeUI::SessionRequest
{
public:
    HTTPPassThrough(const std::string& session, const std::string& method, const std::string& url, int timeout);
};

class TIfRuntimeUI::AddToLog : public TIfRuntimeUI::SessionRequest
{
public:
    AddToLog(const std::string& session, const std::string& level, const std::string& source,
             const std::string& text);
};

class TIfRuntimeUI::GetMappedValues : public TIfRuntimeUI::SessionRequest
{
public:
    GetMappedValues(const std::string& session, const std::vector<std::string>& keys);
};

class TIfRuntimeUI::SetMappedValues : public TIfRuntimeUI::SessionRequest
{
public:
    // A vector of pairs keeps the caller's order and lets a key occur twice, which a map would
    // not.
    SetMappedValues(const std::string& session, const std::vector<std::pair<std::string, std::string>>& pairs);
};

class TIfRuntimeUI::CalendarAppCommand : public TIfRuntimeUI::SessionRequest
{
public:
    CalendarAppCommand(const std::string& session, const std::string& command);
};

class TIfRuntimeUI::GetBuddyStatus : public TIfRuntimeUI::SessionRequest
{
public:
    GetBuddyStatus(const std::string& session, const std::string& contactId);
};

class TIfRuntimeUI::AckHistoryReq : public TIfRuntimeUI::SessionRequest
{
public:
    AckHistoryReq(const std::string& session, const std::string& entryId);
};

class TIfRuntimeUI::UpgradeUserChoice : public TIfRuntimeUI::SessionRequest
{
public:
    UpgradeUserChoice(const std::string& session, bool now);
};

class TIfRuntimeUI::SetLocalAccess : public TIfRuntimeUI::SessionRequest
{
public:
    // The server's SetLocalAccess verb answers a bad request to a level below 0 or from
    // ACCESS_LEVEL_COUNT up, so a value cast from a number must lie in that range.
    SetLocalAccess(const std::string& session, const std::string& contactId, TAccessLevel level);
};

class TIfRuntimeUI::AddAccessRequest : public TIfRuntimeUI::SessionRequest
{
public:
    AddAccessRequest(const std::string& session, const TAccessRequest& request);
};

class TIfRuntimeUI::UpdateAccessRequest : public TIfRuntimeUI::SessionRequest
{
public:
    UpdateAccessRequest(const std::string& session, const TAccessRequest& request);
};

class TIfRuntimeUI::DelAccessRequest : public TIfRuntimeUI::SessionRequest
{
public:
    // Id "42" gives "OutgoingRequests/42/Request". Requests the user has received are under
    // "IncomingRequests" instead, so the two prefixes must not be swapped.
    DelAccessRequest(const std::string& session, const std::string& contactId)
        : SessionRequest(session, "OutgoingRequests/" + contactId + "/Request", "DELETE") {}
};

class TIfRuntimeUI::AddContact : public TIfRuntimeUI::SessionRequest
{
public:
    AddContact(const std::string& session, const TContact& contact);
};

class TIfRuntimeUI::SetContactPrimaryEmail : public TIfRuntimeUI::SessionRequest
{
public:
    SetContactPrimaryEmail(const std::string& session, const std::string& contactId, const std::string& email);
};

class TIfRuntimeUI::SetAccessResponse : public TIfRuntimeUI::SessionRequest
{
public:
    // The path is one level below the one GetReceivedRequest reads: id "42" gives
    // "IncomingRequests/42/Request/AccessResponse".
    SetAccessResponse(const std::string& session, const std::string& contactId, const TSerialXML::Leaf& response)
        : SessionRequest(session, "IncomingRequests/" + contactId + "/Request/AccessResponse", "POST", &response) {}
};

class TIfRuntimeUI::GetReceivedRequest : public TIfRuntimeUI::SessionRequest
{
public:
    // Reading has a side effect on the server: IncomingRequestGetObserver marks the request as
    // viewed afterwards.
    GetReceivedRequest(const std::string& session, const std::string& contactId)
        : SessionRequest(session, "IncomingRequests/" + contactId + "/Request", "GET") {}
};

class TIfRuntimeUI::GetCalendarEvents : public TIfRuntimeUI::SessionRequest
{
public:
    // A read sent as POST because the query travels as a body.
    GetCalendarEvents(const std::string& session, const TSerialXML::Leaf& query)
        : SessionRequest(session, "CalendarEvents", "POST", &query) {}
};

class TIfRuntimeUI::SearchSpaces : public TIfRuntimeUI::SessionRequest
{
public:
    // The noun here is "GetSpaces", while the class GetSpaces above reads the noun "Spaces".
    // Renaming one to match the other would change the route that is called.
    SearchSpaces(const std::string& session, const TSerialXML::Leaf& query)
        : SessionRequest(session, "GetSpaces", "POST", &query) {}
};

class TIfRuntimeUI::GetSpace : public TIfRuntimeUI::SessionRequest
{
public:
    GetSpace(const std::string& session, const std::string& spaceId)
        : SessionRequest(session, "Spaces/" + spaceId, "GET") {}
};

class TIfRuntimeUI::DelSpace : public TIfRuntimeUI::SessionRequest
{
public:
    // Same path as GetSpace for the same id, so the method alone decides between reading the space
    // and deleting it.
    DelSpace(const std::string& session, const std::string& spaceId)
        : SessionRequest(session, "Spaces/" + spaceId, "DELETE") {}
};

class TIfRuntimeUI::AddSpace : public TIfRuntimeUI::SessionRequest
{
public:
    AddSpace(const std::string& session, const TSpaceXML& space);
};
