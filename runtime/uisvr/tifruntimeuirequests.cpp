/*
 * Builds the requests of the UI interface that need more than a path and a method. Most
 * constructors fill a local XML record and hand it to setBody; a few pass the caller's record to
 * the base class as the body instead. The local record ends with the constructor, so setBody has
 * to take over its content during the call. Session requests get their common path start from
 * SessionRequest and add only the part after the session id.
 */
#include "uisvr/tifruntimeui.h"

#include "base/ttimestamp.h"
#include "xml/taccessmsgbody.h"
#include "xml/taccessrequest.h"
#include "xml/taddtologxml.h"
#include "xml/tcontactlist.h"
#include "xml/thttprequestxml.h"
#include "xml/tkeyvaluepair.h"
#include "xml/tregistrationxml.h"
#include "xml/tsearchcontactfilterxml.h"
#include "xml/tsearchfilters.h"
#include "xml/tserialxml_bool.h"
#include "xml/tsetprimaryemailxml.h"
#include "xml/tspacexml.h"
#include "xml/tuserupgraderesponsexml.h"

// Joins the pieces as given, without checking or escaping them. The session "S1" with
// "Contacts/c7" gives "/Session/S1/Contacts/c7"; an empty session leaves two slashes in a row.
TIfRuntimeUI::SessionRequest::SessionRequest(const std::string& session, const std::string& nounPath,
                                             const std::string& method, const TSerialXML::Leaf* body)
    : TRequest("/Session/" + session + "/" + nounPath, method, body)
{
}

// Copies both records into one registration element, since a request carries a single body element
// here; the caller's records stay unchanged.
TIfRuntimeUI::Register::Register(const TAccountXML& account, const TProfileXML& profile)
    : TRequest("/Register", "POST")
{
    TRegistrationXML registration;
    registration.account.copyFrom(account);
    registration.profile.copyFrom(profile);
    setBody(registration);
}

TIfRuntimeUI::GetGroups::GetGroups(const std::string& session) : SessionRequest(session, "GetGroups", "POST")
{
    // The flag is sent explicitly as False, which the tests rely on to have the groups answered in
    // XML.
    TSerialXML::Bool json("JSON");
    json.set(false);
    setBody(json);
}

TIfRuntimeUI::SearchContacts::SearchContacts(const std::string& session, const std::string& nameFilter)
    : SessionRequest(session, "SearchContacts", "POST")
{
    TSearchContactFilterXML filter;
    filter.nameFilter = nameFilter;
    setBody(filter);
}

TIfRuntimeUI::HTTPPassThrough::HTTPPassThrough(const std::string& session, const std::string& method,
                                               const std::string& url, int timeout)
    : SessionRequest(session, "HttpPassThrough", "POST")
{
    THttpRequestXML request;
    request.method = method;
    request.destinationURL = url;
    request.timeout.set(timeout);
    setBody(request);
}

TIfRuntimeUI::AddToLog::AddToLog(const std::string& session, const std::string& level, const std::string& source,
                                 const std::string& text)
    : SessionRequest(session, "AddToLog", "POST")
{
    TAddToLogXML entry;
    entry.logLevel = level;
    entry.source = source;
    // The time is that of building the request, not one the caller gives, so entries should be
    // built when the event happens.
    entry.currentTime = TTimestamp().toString(0);
    entry.log = text;
    setBody(entry);
}

TIfRuntimeUI::GetMappedValues::GetMappedValues(const std::string& session, const std::vector<std::string>& keys)
    : SessionRequest(session, "GetMappedValues", "POST")
{
    TKeyList list;
    for (const std::string& key : keys) {
        // A fresh item for each key, copied into the list because it ends with the loop turn.
        // Order and repeated keys are kept: "b", "a" goes out as "b", "a".
        TSerialXML::String item("Key");
        item = key;
        list.addCopy(item);
    }
    setBody(list);
}

TIfRuntimeUI::SetMappedValues::SetMappedValues(const std::string& session,
                                               const std::vector<std::pair<std::string, std::string>>& pairs)
    : SessionRequest(session, "SetMappedValues", "POST")
{
    // A list of pairs and not a map, so a repeated key is sent each time it occurs, in the
    // caller's order.
    TKeyValuePairList list;
    for (const auto& pair : pairs)
        list.addCopy(TKeyValuePair(pair.first, pair.second));
    setBody(list);
}

TIfRuntimeUI::CalendarAppCommand::CalendarAppCommand(const std::string& session, const std::string& command)
    : SessionRequest(session, "CalendarAppCommand", "POST")
{
    TSerialXML::String field("Command");
    field = command;
    setBody(field);
}

TIfRuntimeUI::GetBuddyStatus::GetBuddyStatus(const std::string& session, const std::string& contactId)
    : SessionRequest(session, "BuddyStatus", "POST")
{
    TSerialXML::String field("ContactID");
    field = contactId;
    setBody(field);
}

TIfRuntimeUI::AckHistoryReq::AckHistoryReq(const std::string& session, const std::string& entryId)
    : SessionRequest(session, "History/AckEntry", "POST")
{
    // Reuses the search filter record and sets only the entry id in it.
    TSearchFilters filters;
    filters.entryID = entryId;
    setBody(filters);
}

TIfRuntimeUI::UpgradeUserChoice::UpgradeUserChoice(const std::string& session, bool now)
    : SessionRequest(session, "UpgradeChoice", "POST")
{
    TUserUpgradeResponseXML choice;
    choice.now.set(now);
    setBody(choice);
}

// The contact goes into the path and only the level into the body: for "c2" the path ends in
// "ZorbelStatus/c2/StatusEntry/LocalAccess", and ACCESS_FREEBUSY is written as "FreeBusy".
TIfRuntimeUI::SetLocalAccess::SetLocalAccess(const std::string& session, const std::string& contactId,
                                             TAccessLevel level)
    : SessionRequest(session, "ZorbelStatus/" + contactId + "/StatusEntry/LocalAccess", "POST")
{
    TAccessMsgBody::AccessLevel field("LocalAccess", nullptr);
    field = level;
    setBody(field);
}

TIfRuntimeUI::AddAccessRequest::AddAccessRequest(const std::string& session, const TAccessRequest& request)
    : SessionRequest(session, "OutgoingRequests", "POST", &request)
{
}

// The contact id is read from the record for the path, while the whole record is also the body. It
// must be set beforehand: "c9" gives "OutgoingRequests/c9/Request", an empty one leaves the path
// without an id.
TIfRuntimeUI::UpdateAccessRequest::UpdateAccessRequest(const std::string& session, const TAccessRequest& request)
    : SessionRequest(session, "OutgoingRequests/" + request.contactID.get() + "/Request", "POST", &request)
{
}

TIfRuntimeUI::AddContact::AddContact(const std::string& session, const TContact& contact)
    : SessionRequest(session, "Contacts", "POST")
{
    // A single contact is still sent inside a list, so the body's outer element is "Contacts".
    TContactList list;
    list.addCopy(contact);
    setBody(list);
}

TIfRuntimeUI::SetContactPrimaryEmail::SetContactPrimaryEmail(const std::string& session,
                                                             const std::string& contactId, const std::string& email)
    : SessionRequest(session, "SetPrimaryEmail", "POST")
{
    // The contact id travels in the body here, not in the path. The email is passed on as given,
    // and the record writes it in lower case, as the tests check.
    TSetPrimaryEmailXML record;
    record.contactID = contactId;
    record.email = email;
    setBody(record);
}

TIfRuntimeUI::AddSpace::AddSpace(const std::string& session, const TSpaceXML& space)
    : SessionRequest(session, "Spaces", "POST", &space)
{
}
