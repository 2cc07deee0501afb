/*
 * Builds, starts and shuts down what runs for one user. The getters make the modules, notification
 * client, user search and buddy manager on demand under _lock, while the task state machine exists
 * from init on. The expected order is init, start, stop; the destructor calls stop itself and then
 * ends the user search. Modules and state machine are started and stopped with _lock released, so
 * that their threads can come back to the getters meanwhile.
 */
#include "core/tusercontext.h"

#include "base/tlockguard.h"
#include "base/ttimings.h"
#include "core/truntimeroot.h"
#include "core/tifbuddymgr.h"
#include "core/truntimeseams.h"
#include "database/tobservedtable.h"
#include "database/tpendingactiontable.h"
#include "database/txmldbadapter.h"
#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "tables/tgroupinfotable.h"
#include "tables/tgroupmembertable.h"
#include "tables/thistorytable.h"
#include "tables/tlastsynctimetable.h"
#include "tables/tpersistenthashtable.h"
#include "tables/tspacecommentstable.h"
#include "tables/tspaceparticipanttable.h"
#include "tables/tspaceresponsetable.h"
#include "tables/tspacetable.h"
#include "tables/tspacetimeslottable.h"
#include "tables/tuploadconflictstable.h"

#include <chrono>
#include <thread>

TUserContext::TUserContext(const std::string& userId, TRuntimeSeams& seams)
    : _userId(userId), _seams(seams), _logger(getLogger("Zorbel.RT"))
{
}

TUserContext::~TUserContext()
{
    // The owner may have called stop already, so the machine and the modules can be stopped twice.
    stop();
    std::shared_ptr<TUserSearchThread> search;
    {
        // Read directly, because getUserSearchThread would create a search just to stop it. The
        // copy keeps the search alive while it is stopped outside the lock.
        TLockGuard guard(_lock);
        search = _userSearch;
    }
    if (search)
        search->stop();
}

std::shared_ptr<TUserSearchThread> TUserContext::getUserSearchThread()
{
    TLockGuard guard(_lock);
    if (!_userSearch)
        _userSearch = TUserSearchThread::create(_userId);
    return _userSearch;
}

std::shared_ptr<TIfBuddyMgr> TUserContext::getBuddyMgr()
{
    TLockGuard guard(_lock);
    // A null from the seams is not remembered: the next call asks them again.
    if (!_buddyMgr)
        _buddyMgr = _seams.makeBuddyMgr(_userId);
    return _buddyMgr;
}

TTaskbarClient& TUserContext::getTaskbarClient()
{
    TLockGuard guard(_lock);
    if (!_taskbarClient) {
        // Initialised before the lock is released, so another thread cannot get a half-made
        // client. It is not replaced later, which keeps the returned reference valid for the life
        // of the context.
        _taskbarClient = std::make_shared<TTaskbarClient>(_userId);
        _taskbarClient->Initialize();
    }
    return *_taskbarClient;
}

TModuleList& TUserContext::getModules()
{
    TLockGuard guard(_lock);
    if (!_modules) {
        _modules.reset(new TModuleList());
        // Called for its effect: _taskbarClient must be set before it goes into the list. It takes
        // _lock again on the same thread, so the lock has to be re-entrant.
        getTaskbarClient();
        _modules->add(_taskbarClient);
        _modules->add(_seams.makeFreeBusyServer(*this));
    }
    return *_modules;
}

void TUserContext::init()
{
    getModules().initializeAll();
    registerSchemas();
    registerAdapters();
    _seams.registerPendingActionFactories();
    TLockGuard guard(_lock);
    // A second init keeps the existing machine, so pointers handed out by getTaskFsm stay valid.
    if (!_taskFsm)
        _taskFsm = std::make_unique<TTaskFsm>(_userId);
}

TTaskFsm* TUserContext::getTaskFsm()
{
    TLockGuard guard(_lock);
    return _taskFsm.get();
}

void TUserContext::registerSchemas()
{
    TDatabaseMgr& db = TRuntimeRoot::instance().getDatabaseMgr();
    // The contacts first and the change log second; every table is made when missing.
    const TDatabase::TableSchema* schemas[] = {
        &TContactTable::schema(),
        &TObservedTable::UpdateTimeTable::schema(),
        &TAccessRequestTable::schema(TAccessRequest::INCOMING),
        &TAccessRequestTable::schema(TAccessRequest::OUTGOING),
        &TFreeBusyTable::schema(),
        &TSpaceTable::schema(),
        &TSpaceParticipantTable::schema(),
        &TSpaceResponseTable::schema(),
        &TUploadConflictsTable::schema(),
        &TLastSyncTimeTable::schema(),
        &TSpaceCommentsTable::schema(),
        &TSpaceTimeslotTable::schema(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES),
        &TSpaceTimeslotTable::schema(TSpaceTimeslotTable::RESPONSE_TIMES),
        &TSpaceTimeslotTable::schema(TSpaceTimeslotTable::CONFLICT_TIMES),
        &TPendingActionTable::schema(),
        &THistoryTable::schema(),
        &TGroupInfoTable::schema(),
        &TGroupMemberTable::schema(),
        &TPersistentHashTable::schema(),
    };
    for (const TDatabase::TableSchema* schema : schemas)
        db.registerSchema(_userId, *schema);
    // Follows the loop because the indexes belong to the space table, whose schema is registered
    // there.
    TSpaceTable::addRecordIndexes(db, _userId);
}

void TUserContext::registerAdapters()
{
    TXMLDbAdapter::Registry& registry = TXMLDbAdapter::getRegistry();
    registry.registerAdapter(_userId, std::make_shared<TContactTable::TContactDbAdapter>(_userId));
    TSpaceTable::registerAdapter(_userId);
    TAccessRequestTable::registerAdapters(_userId);
    // A second contact adapter takes the place of the first: the registry
    // keeps one per table.
    registry.registerAdapter(_userId, std::make_shared<TContactTable::TContactDbAdapter>(_userId));
}

void TUserContext::start()
{
    getModules().startAll();
    // Blocks the calling thread, but without _lock, so the modules just started can use the
    // getters during the pause.
    std::this_thread::sleep_for(std::chrono::microseconds(TTimings::get(TTimings::UserContextStartPause)));
    // Null when init has not run; then start covers the modules alone.
    if (TTaskFsm* machine = getTaskFsm())
        machine->start();
}

void TUserContext::stop()
{
    // Joined without the lock: the machine's thread takes it on its way to
    // this context's desktop notification client.
    TTaskFsm* machine = getTaskFsm();
    if (machine)
        machine->stop();
    TModuleList* modules = nullptr;
    {
        // getModules would build the whole list just to stop it, so the field is read instead. The
        // raw pointer may outlive the guard because the list is not replaced before the context is
        // destroyed.
        TLockGuard guard(_lock);
        modules = _modules.get();
    }
    if (modules)
        modules->stopAll();
}

void TUserContext::terminate()
{
    // Held through terminateAll, unlike in stop: getters called on other threads wait until it is
    // done.
    TLockGuard guard(_lock);
    if (_modules)
        _modules->terminateAll();
}
