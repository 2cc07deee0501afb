#pragma once
#include "addin/runtimelinkcontrol.h"
#include "addin/zbitemswrapper.h"
#include "client/taddinoperations.h"
#include "host/load/initialloadowner.h"
#include "host/windowexecutioncontext.h"
#include "link/base/tbase.h"
#include "log/tloggerptr.h"
#include "platform/comabi.h"
#include "windows/iaddincallback.h"
#include "windows/iaddinwindowevents.h"

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wexmar {

class OutlookAppointment;
class OutlookContact;
class TCliRuntimeAddin;

// The add-in object the mail client creates and drives: it joins the mail
// client's log-on, checks that the logged-on user is the one the add-in was
// first used with, starts the runtime link and runs the runtime's commands
// on the mail client's thread. All its operations run on that thread.
class CAddin : public Extensibility,
               public TAddinOperations,
               public InitialLoadOwner,
               public IAddinCallback,
               public IAddinWindowEvents
{
public:
    // The client of the runtime the link uses; null means the process's one.
    explicit CAddin(TCliRuntimeAddin* client = nullptr);

    HResult QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HResult OnConnection(Application* application, int connectMode) override;
    HResult OnDisconnection(int disconnectMode) override;
    HResult OnAddInsUpdate() override;
    HResult OnStartupComplete() override;
    HResult OnBeginShutdown() override;
    void OnMAPILogonComplete();

    // The runtime link and the folder sinks.
    void StartRuntimeLink(WindowExecutionContext& queue);
    void StopRuntimeLink();
    bool IsProfileCorrect();
    // The current user's texts at positions 19 and 11; both "" when unread.
    std::pair<std::string, std::string> GetSafeCurrentUser();
    // Made and advised once; later calls do nothing.
    void SetupFolderEventHandlers() override;
    // Local automation date of the last audit; 0 when none is stored or the
    // text is no date.
    double GetLastAuditTime() override;
    void SetLastAuditTime(double localDate) override;

    // What the initial load needs of the object.
    Session* NameSpace() override { return _nameSpace; }
    HostClock& Clock() override;
    TCliRuntimeAddin* RuntimeClient() override { return &client(); }
    TLock& Lock() override { return _lock; }
    TLoggerPtr Logger() override { return _logger; }

    // The runtime's commands.
    int32_t BookMeeting(TMeeting& meeting) override;
    int32_t InitializeDB() override;
    int32_t AddContact(TContact& contact) override;
    int32_t AddCalendarEvent(TMeeting& meeting) override;
    // Re-sends the recurring appointments when the last audit is at least
    // the audit period old; always 0.
    int32_t AuditDB() override;
    // 0 when every send and every stored deletion was accepted.
    int32_t SyncSinceDate(double date) override;
    // The items of the folder the filter finds, each wrapped for the visitor,
    // under the lock "Addin".
    void ForEachAppointment(const std::function<void(OutlookAppointment&)>& visitor, const std::string& filter);
    void ForEachContact(const std::function<void(OutlookContact&)>& visitor, const std::string& filter);
    // The record of a contact in Deleted Items by its stored id; false when
    // it is gone or has no address.
    bool ReadDeletedContact(const std::string& id, TContact& record);
    // The filter of the items modified or made at or after a local date.
    static std::string SyncFilter(double since);
    // Seven days of the mail client's clock: a rule of the calendar, not a
    // wait, so it is not scaled.
    static const int64_t kAuditPeriodSeconds = 7 * 86400;
    int32_t SetFreeBusy(TBuddySummaryXML& summary) override;
    int32_t OpenContactWindow(TContact& contact) override;
    // The contact carrying that id (entry id, else user property "ZorbelID").
    std::shared_ptr<OutlookContact> FindItemByZorbelID(const std::string& id);
    std::shared_ptr<ItemCollection> GetDefaultItems(int folderType);
    // What the window wrappers' buttons ask; the wrappers' notices do nothing.
    HResult ShowApplication(bool bringToFront) override;
    HResult CreateZorbelSpace(const TMeeting& meeting) override;
    void OnWindowChanged(COutlookWindowBase&) override {}
    void OnWindowDestroyed(COutlookWindowBase&) override {}

    // The filter that finds an item by its "ZorbelID": the id quoted, a quote
    // doubled; "" for an id that cannot be quoted (empty, or with a control
    // character).
    static std::string ZorbelIdFilter(const std::string& id);

    // For the sinks and tests.
    bool startupDone() const { return _startupDone; }
    bool logonHandled() const { return _logonHandled; }
    bool linkStarted() const { return _runtimeLink.started(); }
    size_t folderSinkCount() const { return _folderSinks.size(); }
    const std::set<std::string>& createdAppointments() const { return _createdAppointments; }
    // True when the appointment was made for the runtime; it is then forgotten.
    bool TakeCreatedAppointment(const std::string& globalObjectId);
    Application* application() { return _application; }
    WindowExecutionContext* workQueue() { return _workQueue.get(); }
    TSvrAddin* commandServer() { return _runtimeLink.server(); }
    TCliRuntimeAddin& client();

protected:
    ~CAddin() override;

private:
    template <class Sink>
    void _WrapFolder(const std::string& name, int folderNumber);
    template <class Visit>
    void forEachItem(int folderNumber, const std::string& filter, Visit visit);
    // The item of a new object-model item of that type; null when none.
    std::shared_ptr<MailItem> createItem(int itemType, const char* failure, HResult& result);
    // A new appointment filled from the meeting, its item in item; null, the
    // failure in result, when none can be made.
    std::unique_ptr<OutlookAppointment> appointmentFrom(const TMeeting& meeting, std::shared_ptr<MailItem>& item,
                                                        HResult& result);
    // An item of the runtime's that is already in the folder.
    std::shared_ptr<MailItem> findByZorbelID(int folderNumber, const std::string& id);
    // Shows the item's window, the active explorer activated first.
    void showInFront(MailItem& item);

    std::atomic<uint32_t> _references{1};
    Application* _application = nullptr;
    Session* _nameSpace = nullptr;
    std::vector<std::unique_ptr<ZBItemsWrapper>> _folderSinks;
    bool _startupDone = false;
    // Made at the connection, on the application's loop; goes after the link.
    std::unique_ptr<WindowExecutionContext> _workQueue;
    RuntimeLinkControl _runtimeLink;
    bool _logonHandled = false;
    TLock _lock{"Addin"};
    TLoggerPtr _logger;
    int _sinkCookies[2] = {0, 0};
    std::set<std::string> _createdAppointments;
    TCliRuntimeAddin* _client;
};

}
