// The add-in object's runtime link, profile check, folder sinks and the
// stored time of the last audit.
#include "addin/caddin.h"

#include "addin/calendaritemssink.h"
#include "addin/contactitemssink.h"
#include "addin/deleteditemssink.h"
#include "client/tcliruntimeaddin.h"
#include "host/load/initialload.h"
#include "host/regkey.h"
#include "host/utilities.h"
#include "platform/datemath.h"

namespace wexmar {

void CAddin::StartRuntimeLink(WindowExecutionContext& queue)
{
    _runtimeLink.Start(queue, client());
}

void CAddin::StopRuntimeLink()
{
    // Only a started link has touched the client.
    if (_runtimeLink.started())
        _runtimeLink.Stop(client());
}

// Without an application or a user object both texts are empty, which IsProfileCorrect takes as an
// unknown user. They are converted to UTF-8 so that they can be joined, stored and compared as
// plain strings.
std::pair<std::string, std::string> CAddin::GetSafeCurrentUser()
{
    std::shared_ptr<SafeCurrentUser> user = _application ? _application->CreateSafeCurrentUser() : nullptr;
    if (!user)
        return {};
    return {Utilities::UTF16ToUTF8(user->Text(19)), Utilities::UTF16ToUTF8(user->Text(11))};
}

// The first user seen is adopted: with nothing stored, the joined texts are saved and accepted.
// From then on only an exact match passes. With texts "A" and "b", "Ab" is stored, and a later
// user giving "Ac" is refused.
bool CAddin::IsProfileCorrect()
{
    if (!_nameSpace)
        return false;
    RegValue stored = RegKey("Software\\Zorbel", TRegistryStore::Text, RegKey::CurrentUser)["ProfileEntryId"];
    const std::pair<std::string, std::string> user = GetSafeCurrentUser();
    const std::string current = user.first + user.second;
    // Without the current user's identity nothing can be compared, and
    // nothing must be stored as the profile's.
    if (current.empty()) {
        LOG4CXX_ERROR(_logger, "Couldn't read the current mail user");
        return false;
    }
    const std::string known = stored.c_str();
    if (known.empty()) {
        stored = current;
        stored.Flush();
        return true;
    }
    return known == current;
}

// A folder that cannot be opened, or whose sink throws while being made, is logged and left out,
// so the remaining folders still get theirs. The sink is only made here; SetupFolderEventHandlers
// advises it.
template <class Sink>
void CAddin::_WrapFolder(const std::string& name, int folderNumber)
{
    try {
        std::shared_ptr<MailFolder> folder;
        if (!_nameSpace || _nameSpace->GetDefaultFolder(folderNumber, folder) < 0 || !folder) {
            LOG4CXX_ERROR(_logger, "[_WrapFolder] Could not find folder " << name);
            return;
        }
        _folderSinks.push_back(std::make_unique<Sink>(*this, *folder));
    } catch (...) {
        LOG4CXX_ERROR(_logger, "[_WrapFolder] Caught unknown exception wrapping folder." << name);
    }
}

void CAddin::SetupFolderEventHandlers()
{
    // A filled list is the mark that the work was done, so the calls from log-on and from AuditDB
    // cannot attach the sinks twice. When no folder could be wrapped the list stays empty, and a
    // later call tries again.
    if (!_folderSinks.empty())
        return;
    LOG4CXX_DEBUG(_logger, "Setting up folder event handlers.");
    _WrapFolder<ContactItemsSink>("contacts", MailFolder::Contacts);
    _WrapFolder<CalendarItemsSink>("appointments", MailFolder::Calendar);
    _WrapFolder<DeletedItemsSink>("deleted items", MailFolder::DeletedItems);
    for (auto& sink : _folderSinks)
        if (sink->Advise() < 0)
            LOG4CXX_ERROR(_logger, "Failed to advise a folder sink");
}

// Dereferences _application, so it may be called only between OnConnection and OnDisconnection.
HostClock& CAddin::Clock()
{
    return _application->Clock();
}

// The 0 serves two readers: OnMAPILogonComplete takes it as "no audit yet", while AuditDB
// calculates with it as a date. Automation dates count from the end of 1899, so the audit is then
// due at once.
double CAddin::GetLastAuditTime()
{
    const std::string text =
        RegKey("Software\\Zorbel\\Outlook", TRegistryStore::Binary, RegKey::CurrentUser)["LastAudit"].c_str();
    int64_t seconds = 0;
    if (text.empty()) {
        LOG4CXX_DEBUG(_logger, "last audit time not set");
        return 0;
    }
    LOG4CXX_DEBUG(_logger, "returning last audit time " << text);
    return Utilities::ParseRegistryTime(text, seconds) ? DateMath::oleFromSeconds(seconds) : 0;
}

void CAddin::SetLastAuditTime(double localDate)
{
    const std::string text = Utilities::FormatRegistryTime(DateMath::secondsFromOle(localDate));
    LOG4CXX_DEBUG(_logger, "setting last audit time to: " << text);
    // Key, store kind and value name must stay the same as in GetLastAuditTime, or the time
    // written here is not found again.
    RegValue stored = RegKey("Software\\Zorbel\\Outlook", TRegistryStore::Binary, RegKey::CurrentUser)["LastAudit"];
    stored = text;
    stored.Flush();
}

int32_t CAddin::InitializeDB()
{
    // The load works through this object as its owner, and the Clock() it offers dereferences
    // _application.
    if (!_application)
        return E_FAIL_RESULT;
    return InitialLoad::InitializeDB(*this);
}

}
