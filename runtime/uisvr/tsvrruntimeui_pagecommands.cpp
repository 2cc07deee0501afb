/*
 * Carries out page requests that reach beyond the page itself: window changes, meetings for the
 * add-in, the secured profile address and a contact's stored status. UICommandPost turns one
 * posted command into a list of numbered updates, checks the address of a pop-up that is to be
 * opened, and only then sends the updates to the shell one by one. A refused address therefore
 * stops the whole command, not just its pop-up part. Apart from InitMeetingPost, the verbs fail
 * without a session user.
 */
#include "uisvr/tsvrruntimeui_pagecommands.h"

#include "base/ttimings.h"
#include "base/tuitimestamp.h"
#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "core/ttaskbarclient.h"
#include "log/tlogtext.h"
#include "tables/tcontacttable.h"
#include "uisvr/tcliruntimeui.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/tcontactidfield.h"
#include "xml/tmeeting.h"
#include "xml/tsecuredpageurlxml.h"
#include "xml/tstatusentryxml.h"
#include "xml/tuicommandxml.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
const TLoggerPtr& pageLogger()
{
    static TLoggerPtr logger = getLogger("UI.SVR");
    return logger;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    // A shorter text is turned away first, which keeps text[i] in range in the loop. An empty
    // prefix matches any text.
    if (text.size() < prefix.size())
        return false;
    // The casts are needed because std::tolower is undefined for negative values other than EOF,
    // which a signed char holds for bytes from 0x80 up.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// "", "0", "00"...: no window handle, so the pop-up is to be opened.
bool isZeroHandle(const std::string& handle)
{
    return handle.find_first_not_of('0') == std::string::npos;
}
}

void TSvrRuntimeUI::addPageCommandVerbs(Catalog& catalog)
{
    catalog.addVerb("GetSecureUrl", [](const Route&) { return std::make_unique<GetSecureUrl>(); });
    catalog.addVerb("UICommandPost", [](const Route&) { return std::make_unique<UICommandPost>(); });
    catalog.addVerb("InitMeetingPost", [](const Route&) { return std::make_unique<InitMeetingPost>(); });
    catalog.addVerb("GetBuddyStatusVerb", [](const Route&) { return std::make_unique<GetBuddyStatusVerb>(); });
}

int TSvrRuntimeUI::GetSecureUrl::execute(Noun* noun, TRequest&, TResponse& response)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    TAccountMgr::UserHandle user;
    // Both the result and the handle are tested, as the handle is dereferenced below.
    if (!TRuntimeRoot::instance().getAccountMgr().findUser(userId, user) || !user)
        return StatusFail;
    TSecuredPageUrlXML record;
    record.securedPageUrl = user->getSecureProfileUrl();
    std::string path = getUITimestampFilePath() + kUIPollerPage;
    std::replace(path.begin(), path.end(), '\\', '/');
    record.timestampFilePath = path;
    response.setBody(record);
    return StatusSuccess;
}

std::vector<int> TSvrRuntimeUI::UICommandPost::updateTypes(const TUICommandXML& command)
{
    std::vector<int> types;
    // The values are compared exactly, case included, and an unknown or empty one adds nothing.
    // The groups are independent: mode "Expanded" with sliding "true" and sizable "false" yields
    // 3, 8, 7 in that order.
    const std::string& mode = command.sizing.size.mode.get();
    if (mode == "Expanded")
        types.push_back(3);
    if (mode == "Normal")
        types.push_back(4);
    if (mode == "Signin")
        types.push_back(5);
    if (command.sizing.sliding.get() == "true")
        types.push_back(8);
    if (command.sizable.get() == "true")
        types.push_back(6);
    if (command.sizable.get() == "false")
        types.push_back(7);
    if (command.action.get() == "Close")
        types.push_back(10);
    if (command.action.get() == "Exit")
        types.push_back(11);
    // Opening and closing share type 9. The update carries the whole command, so the receiver can
    // tell the two apart by the open value.
    if (command.popupWindow.open.get() == "true")
        types.push_back(9);
    if (command.popupWindow.open.get() == "false")
        types.push_back(9);
    return types;
}

bool TSvrRuntimeUI::UICommandPost::isAllowedPopupUrl(const std::string& url)
{
    // This comes before the prefix tests, so a line break anywhere refuses even an address that
    // starts with the base URL. Without the cast, bytes from 0x80 up could be negative and count
    // as control characters.
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    if (startsWithNoCase(url, TCliRuntimeUI::getBaseUrl()))
        return true;
    // "dhttp(s)://" asks the shell for the default browser, with the address
    // that follows the "d"; the shell knows that prefix in lower case only.
    for (const char* scheme : {"dhttp://", "dhttps://"})
        if (url.compare(0, std::strlen(scheme), scheme) == 0)
            return url.size() > std::strlen(scheme);
    for (const char* scheme : {"http://", "https://"})
        if (startsWithNoCase(url, scheme) && url.size() > std::strlen(scheme))
            return true;
    return false;
}

int TSvrRuntimeUI::UICommandPost::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    TTaskbarClient* client = TRuntimeRoot::instance().getTaskbarClient(userId);
    TUICommandXML command;
    request.getBody(&command);
    const std::vector<int> types = updateTypes(command);

    const TPopupWindowXML& popup = command.popupWindow;
    // Either open value counts as long as the handle is zero: "false" with handle "00" has its
    // address checked just as "true" does. An empty or other open value skips the check, since it
    // yields no pop-up update.
    const bool opensPopup = (popup.open.get() == "true" || popup.open.get() == "false") &&
                            isZeroHandle(popup.winHandle.get());
    if (opensPopup && !isAllowedPopupUrl(popup.url.get())) {
        // The page's text is cut to 200 bytes and passed through TLogText before it is logged.
        LOG4CXX_WARN(pageLogger(), "pop-up address refused: " << TLogText::loggable(popup.url.get().substr(0, 200)));
        return StatusBadRequest;
    }
    // Tested after the address, so a refused pop-up is answered with StatusBadRequest whether or
    // not a shell is connected.
    if (!client)
        return StatusFail;
    // Each update is a request of its own, handed over with its ownership. A command that yields
    // no types sends nothing and still succeeds.
    for (int type : types)
        client->sendRequest(std::unique_ptr<TRequest>(new TTaskbarClient::UIUpdateRequest(type, command)));
    return StatusSuccess;
}

int TSvrRuntimeUI::InitMeetingPost::execute(Noun* noun, TRequest& request, TResponse&)
{
    // The user id is not used, so a meeting is passed on even when the session names no user.
    TUIVerbContext::sessionUser(noun);
    TMeeting meeting;
    request.getBody(&meeting);
    TRuntimeSeams& seams = TRuntimeRoot::instance().getSeams();
    // Whatever the wait gives, the meeting goes to the add-in.
    seams.waitForAddin(TTimings::get(TTimings::AddinStartWait));
    seams.popupMeeting(meeting);
    return StatusSuccess;
}

int TSvrRuntimeUI::GetBuddyStatusVerb::execute(Noun* noun, TRequest& request, TResponse& response)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    TContactIDField contactId(nullptr);
    request.getBody(&contactId);
    if (contactId.get().empty())
        return StatusBadRequest;
    TStatusEntryXML status;
    // A contact that cannot be read gives StatusNotFound, which a page can tell from the
    // StatusBadRequest for an empty id.
    if (!TContactTable(userId).readBuddyStatusById(contactId.get(), status))
        return StatusNotFound;
    response.setBody(status);
    return StatusSuccess;
}
