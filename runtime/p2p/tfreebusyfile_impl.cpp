/*
 * Implements the two kinds of busy-time owner behind TFreeBusyFile: rows in the free/busy table,
 * selected by contact id, and a last-update document in a folder per user. The local file refuses
 * imports, while a contact's file rewrites the rows of its contact under a lock for that user and
 * contact. User ids become folder names, so they pass isFolderName before a directory is made or a
 * document opened.
 */
#include "p2p/tfreebusyfile_impl.h"

#include "common/truntimesettings.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"
#include "xml/txmlfilestorage.h"

#include <cctype>
#include <map>
#include <mutex>

namespace {
const size_t kMaxFolderName = 64;

// One lock per (user, contact): a contact's copy arriving on two threads at
// once must not interleave the delete of one import with the insert of the other.
std::shared_ptr<std::mutex> importLock(const std::string& userId, const std::string& contactId)
{
    // The guard protects only the map and is released on return; the caller then locks the mutex
    // it got. Entries are not erased, so the same pair gets the same mutex each time.
    static std::mutex guard;
    static std::map<std::pair<std::string, std::string>, std::shared_ptr<std::mutex>> locks;
    std::lock_guard<std::mutex> hold(guard);
    std::shared_ptr<std::mutex>& lock = locks[std::make_pair(userId, contactId)];
    if (!lock)
        lock = std::make_shared<std::mutex>();
    return lock;
}

// Takes no lock itself: importEvents calls it while holding the import lock, and locking that
// std::mutex again on the same thread is undefined behaviour.
void removeRows(const std::string& userId, const std::string& contactId)
{
    TFreeBusyTable::DbEntries(userId, TFreeBusyTable::contactIdCondition(contactId).text()).remove();
}
}

// ---- the local user's file

std::string TFreeBusyFile::LocalFBFile::url()
{
    return "NOURL";
}

bool TFreeBusyFile::LocalFBFile::importEvents(const EventList&)
{
    LOG4CXX_ERROR(logger(), "attempt to import local free busy file from external source\n");
    return false;
}

void TFreeBusyFile::LocalFBFile::removeAll()
{
    removeRows(userId(), TFreeBusyTable::kLocalContact);
}

// The account's own folder: each local user keeps the time of its own
// calendar's last change.
std::unique_ptr<TXMLStorage> TFreeBusyFile::LocalFBFile::lastUpdateDocument()
{
    if (!ContactFBFile::isFolderName(userId()))
        return nullptr;
    // Runs for reads as well, since getLastUpdate also comes through here, so asking for the time
    // creates the folder.
    TXMLFileStorage::instance().makeDirectory(TXMLFileStorage::Account, userId(), "");
    return TXMLFileStorage::instance().getDocument(TXMLFileStorage::Account, 7, userId(), "");
}

std::string TFreeBusyFile::LocalFBFile::ownerContactId()
{
    return TFreeBusyTable::kLocalContact;
}

// ---- a contact's file

std::string TFreeBusyFile::ContactFBFile::url()
{
    // The server listens on 127.0.0.1 only: a name could lead the mail
    // client to another address first (::1) and to whoever listens there.
    return "http://127.0.0.1:" + std::to_string(TRuntimeSettings::port(TFreeBusyFile::ServerPort)) + "/Zorbel/FreeBusy/" +
           _contactId + "/FB.txt";
}

bool TFreeBusyFile::ContactFBFile::importEvents(const EventList& events)
{
    EventList rows;
    for (size_t i = 0; i < events.size(); ++i) {
        // Works on copies, so the caller's list stays as it was. Event "5" of contact "17" is
        // stored with srcID "5" and eventID "517", which keeps the original id while the stored
        // one also depends on the contact. The summary is blanked.
        TCalendarEvent& row = rows.addCopy(events.at(i));
        row.srcID = events.at(i).eventID.get();
        row.contactID = _contactId;
        row.summary.set(std::string());
        row.eventID = events.at(i).eventID.get() + _contactId;
    }
    TXMLDoc document("");
    TSerialXML::toMessage(rows, document, "/");
    // The document is already built, so the lock covers only the table access. The shared pointer
    // is declared before the guard and so outlives it, keeping the mutex alive until it is
    // unlocked.
    std::shared_ptr<std::mutex> lock = importLock(userId(), _contactId);
    std::lock_guard<std::mutex> hold(*lock);
    // An empty list means the contact has no busy time any more: there is nothing to write, but
    // the old rows must go.
    if (rows.empty()) {
        removeRows(userId(), _contactId);
        return true;
    }
    return TFreeBusyTable::DbEntries(userId(), TFreeBusyTable::contactIdCondition(_contactId).text())
        .write(document);
}

void TFreeBusyFile::ContactFBFile::removeAll()
{
    removeRows(userId(), _contactId);
}

std::unique_ptr<TXMLStorage> TFreeBusyFile::ContactFBFile::lastUpdateDocument()
{
    const std::string zorbelId = TContactTable(userId()).resolveContact(_contactId);
    // A contact without a network user id has no folder to keep a document in.
    if (zorbelId.empty())
        return nullptr;
    // Both ids become parts of the path, so both are checked before the directory is made.
    if (!isFolderName(zorbelId) || !isFolderName(userId())) {
        LOG4CXX_WARN(logger(), "no last update kept for the network user id " << zorbelId
                     << ": not a folder name");
        return nullptr;
    }
    TXMLFileStorage::instance().makeDirectory(TXMLFileStorage::Network, userId(), zorbelId);
    return TXMLFileStorage::instance().getDocument(TXMLFileStorage::Network, 1, userId(), zorbelId);
}

bool TFreeBusyFile::ContactFBFile::isFolderName(const std::string& zorbelId)
{
    // "." and ".." consist of permitted characters and would pass the loop below, so they are
    // refused by name. An id of 64 characters is accepted, one of 65 is not.
    if (zorbelId.empty() || zorbelId.size() > kMaxFolderName || zorbelId == "." || zorbelId == "..")
        return false;
    for (char c : zorbelId)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}
