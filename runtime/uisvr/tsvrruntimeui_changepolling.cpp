#include "uisvr/tsvrruntimeui_changepolling.h"
#include "log/tlogtext.h"
#include "uisvr/tuiverbcontext.h"

#include "base/tbesidework.h"
#include "base/tlockguard.h"
#include "command/tcommandstatus.h"
#include "command/trequest.h"
#include "command/tresponse.h"
#include "common/truntimesettings.h"
#include "core/truntimeroot.h"
#include "database/tdatabaseinstance.h"
#include "database/tobservedtable.h"
#include "database/tserialxmldbchanges.h"
#include "log/tassert.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "tables/tspacetable.h"
#include "xml/taccessrequest.h"
#include "xml/tcalendarevent.h"
#include "xml/tcalendareventquery.h"
#include "xml/tcontact.h"
#include "xml/tgroupinfoxml.h"
#include "xml/thistoryxml.h"
#include "xml/tjsonbuilder.h"
#include "xml/tsearchcontactfilterxml.h"
#include "xml/tspacequeryxml.h"
#include "xml/tspacexml.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {
TDatabaseMgr* dbMgr()
{
    return &TRuntimeRoot::instance().getDatabaseMgr();
}

// Each of the two large lists of a ping from the start is read in this many
// parts at once, one processor each: more would wait for each other.
size_t partsPerList()
{
    return std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 2, TDatabaseMgr::kReadingConnections / 2);
}

std::string userOf(TIfCommand::Noun* noun)
{
    return TUIVerbContext::sessionUser(noun);
}

// The lock a table's writers hold, under which both pings read its rows and
// its last change time; null for none. A space is written across several
// tables under its table's lock, so that each is read whole.
TLock* writersLock(const std::string& table)
{
    return table == TSpaceTable::kTableName ? &TSpaceTable::getLock() : nullptr;
}

// An XML ping's entry for a deleted record.
std::shared_ptr<TXMLDoc> deleteUpdate(const std::string& key)
{
    auto update = std::make_shared<TXMLDoc>("Update");
    update->addChild("/Update", "Action", "Delete");
    update->addChild("/Update", "Key", key);
    return update;
}

// The filters the pages may send, checked before anything reaches SQL.
// Each gives the condition of a table without a filter, and the condition
// of a filter record.
struct ContactSearch
{
    static TDatabase::Condition none() { return TDatabase::Condition(); }
    static bool build(const TSearchContactFilterXML& filter, TDatabase::Condition& condition, std::string& error)
    {
        const std::string& group = filter.groupID.get();
        if (!group.empty() && (group.size() > 11 || !TDatabase::isIntegerLiteral(group))) {
            error = "group id " + group;
            return false;
        }
        // The name filter's words reach SQL only as escaped LIKE patterns.
        condition = TContactTable::searchCondition(filter);
        return true;
    }
};

struct SpaceQuery
{
    static TDatabase::Condition none() { return TSpaceTable::isRemoteCondition(); }
    static bool build(const TSpaceQueryXML& query, TDatabase::Condition& condition, std::string&)
    {
        // Only its two times are used, read as numbers.
        condition = TSpaceTable::SpaceFilter(query);
        return true;
    }
};

struct EventQuery
{
    static TDatabase::Condition none() { return TDatabase::Condition(); }
    static bool build(const TCalendarEventQuery& query, TDatabase::Condition& condition, std::string& error)
    {
        for (size_t i = 0; i < query.contacts.size(); ++i) {
            const std::string& id = query.contacts.at(i).get();
            if (!TSvrRuntimeUI::UniqueIdNoun::isValidId(id)) {
                error = "contact id " + id;
                return false;
            }
        }
        condition = TFreeBusyTable::EventQueryFilter::contactCondition(query);
        return true;
    }
};
}

// ---- The supports

bool TSvrRuntimeUI::JSONPing::PingSupportBase::writeChanges(const std::string& userId, const TTimestamp& since,
                                                           const TDatabase::Condition& condition, std::string& out)
{
    std::unique_ptr<TSerialXML::Branch> changes = getChanges(userId, since, condition);
    if (!changes)
        return false;
    changes->toJSON(out);
    return true;
}

bool TSvrRuntimeUI::JSONPing::PingSupportBase::writeChangesReading(const std::string&, const TTimestamp&,
                                                                  const TDatabase::Condition&, std::string&)
{
    return false;
}

bool TSvrRuntimeUI::JSONPing::PingSupportBase::writeChangesQuiet(const std::string& userId, const TTimestamp& since,
                                                                const TDatabase::Condition& condition,
                                                                std::string& out)
{
    return writeChanges(userId, since, condition, out);
}

TLock* TSvrRuntimeUI::JSONPing::PingSupportBase::writeLock() const
{
    return writersLock(tableName());
}

bool TSvrRuntimeUI::JSONPing::PingSupportBase::getCondition(TXMLDoc&, const std::string&,
                                                           TDatabase::Condition& condition, std::string&)
{
    condition = TDatabase::Condition();
    return true;
}

template <class T>
class TSvrRuntimeUI::JSONPing::PingSupport : public PingSupportBase
{
public:
    PingSupport(const std::string& tableName, const std::string& recordTag)
        : _tableName(tableName), _recordTag(recordTag)
    {
    }

    std::unique_ptr<TSerialXML::Branch> getChanges(const std::string& userId, const TTimestamp& since,
                                                   const TDatabase::Condition& condition) override
    {
        return changes(userId, since, condition);
    }

    // Written as read: the list of records is never held.
    bool writeChanges(const std::string& userId, const TTimestamp& since, const TDatabase::Condition& condition,
                      std::string& out) override
    {
        return writeChangesWith(userId, since, condition, out, nullptr);
    }

    bool readsAlone() const override { return true; }

    bool writeChangesReading(const std::string& userId, const TTimestamp& since,
                             const TDatabase::Condition& condition, std::string& out) override
    {
        return writeChangesWith(userId, since, condition, out, nullptr, TDatabaseMgr::Connection::Reading);
    }

    const std::string& tableName() const override { return _tableName; }

protected:
    using MoreDeletes = typename TSerialXMLDbChanges<T>::MoreDeletes;
    using Part = typename TSerialXMLDbChanges<T>::Part;
    using Connection = TDatabaseMgr::Connection;

    // One part per range, through the reading connections in turn from
    // the one at firstReading; none without two ranges or connections enough.
    static std::vector<Part> partsOf(const std::vector<TDatabase::Condition>& ranges, size_t firstReading)
    {
        std::vector<Part> parts;
        if (ranges.size() < 2 || firstReading + ranges.size() > TDatabaseMgr::kReadingConnections)
            return parts;
        for (size_t at = 0; at < ranges.size(); ++at)
            parts.push_back(Part{ranges[at], TDatabaseMgr::reading(firstReading + at)});
        return parts;
    }

    std::unique_ptr<typename TSerialXMLDbChanges<T>::DbChangesXML>
    changes(const std::string& userId, const TTimestamp& since, const TDatabase::Condition& condition,
            const MoreDeletes& moreDeletes = nullptr)
    {
        TSerialXMLDbChanges<T> reader(dbMgr(), userId, _tableName, _recordTag);
        return reader.changesWhere(since, condition, std::string(), moreDeletes);
    }

    // parts: where the rows are read in parts (TSerialXMLDbChanges::writeJSONInParts).
    bool writeChangesWith(const std::string& userId, const TTimestamp& since, const TDatabase::Condition& condition,
                          std::string& out, const MoreDeletes& moreDeletes, Connection connection = Connection::Main,
                          const std::vector<Part>& parts = std::vector<Part>())
    {
        TSerialXMLDbChanges<T> reader(dbMgr(), userId, _tableName, _recordTag, connection);
        size_t headSize = _headSize.load(std::memory_order_relaxed);
        const bool written =
            reader.writeJSONInParts(since, condition, std::string(), parts, out, moreDeletes, &headSize);
        if (written)
            _headSize.store(headSize, std::memory_order_relaxed);
        return written;
    }

private:
    std::string _tableName;
    std::string _recordTag;
};

template <class T, class Q, class F>
class TSvrRuntimeUI::JSONPing::FilteredPing : public PingSupport<T>
{
public:
    using PingSupport<T>::PingSupport;

    bool getCondition(TXMLDoc& request, const std::string& path, TDatabase::Condition& condition,
                      std::string& error) override
    {
        // The filter's tag is its kind's: no record of it is made for a ping without one.
        static const std::string tag = Q().name();
        const std::string at = path + "/" + tag;
        if (!request.exists(at)) {
            condition = F::none();
            return true;
        }
        Q filter;
        TSerialXML::fromMessage(filter, request, at);
        return F::build(filter, condition, error);
    }
};

// All contacts from the start of time are read in parts of their keys
// beside each other.
class TSvrRuntimeUI::JSONPing::ContactPingSupport
    : public FilteredPing<TContact, TSearchContactFilterXML, ContactSearch>
{
public:
    ContactPingSupport() : FilteredPing("Contacts", "Contact") {}

    bool writeChangesReading(const std::string& userId, const TTimestamp& since,
                             const TDatabase::Condition& condition, std::string& out) override
    {
        // Only a read of every contact comes in key order.
        std::vector<Part> parts;
        if (since.getTime() <= 0 && condition.empty())
            parts = partsOf(TContactTable::keyParts(userId, Connection::Reading, partsPerList()), 0);
        return writeChangesWith(userId, since, condition, out, nullptr, Connection::Reading, parts);
    }
};

// The groups' list ends with two totals: all contacts, and those in no group.
class TSvrRuntimeUI::JSONPing::GroupsPingSupport : public PingSupport<TGroupInfoXML>
{
public:
    GroupsPingSupport() : PingSupport("GroupInfo", "Group") {}

    std::unique_ptr<TSerialXML::Branch> getChanges(const std::string& userId, const TTimestamp& since,
                                                   const TDatabase::Condition& condition) override
    {
        auto list = changes(userId, since, condition);
        if (!list)
            return nullptr;
        const int all = TContactTable::DbEntries(userId, std::string()).count();
        const int ungrouped =
            TContactTable::DbEntries(userId, TDatabase::Condition("GroupMembers.GroupID", TDatabase::IS_NULL, "").text())
                .count();
        addTotal(*list, "Total", all);
        addTotal(*list, "Ungrouped", ungrouped);
        return list;
    }

    bool writeChanges(const std::string& userId, const TTimestamp& since, const TDatabase::Condition& condition,
                      std::string& out) override
    {
        return PingSupportBase::writeChanges(userId, since, condition, out);
    }

    // Its totals are counted through the main connection.
    bool readsAlone() const override { return false; }

private:
    using Changes = TSerialXMLDbChanges<TGroupInfoXML>;

    static void addTotal(Changes::DbChangesXML& list, const char* name, int count)
    {
        TGroupInfoXML& group = list.changeList.addCopy(Changes::DbChangeXML()).update.value();
        group.name = name;
        group.groupID.set(-1);
        group.numContacts.set(count);
    }
};

// Spaces are read under their writers' lock (writersLock), each whole.
class TSvrRuntimeUI::JSONPing::SpacePingSupport : public FilteredPing<TSpaceXML, TSpaceQueryXML, SpaceQuery>
{
public:
    SpacePingSupport() : FilteredPing(TSpaceTable::kTableName, "Space") {}

    std::unique_ptr<TSerialXML::Branch> getChanges(const std::string& userId, const TTimestamp& since,
                                                   const TDatabase::Condition& condition) override
    {
        TLockGuard hold(*writeLock());
        return changes(userId, since, condition, deletedSince(userId, since));
    }

    // Written as read: the list of spaces is never held.
    bool writeChanges(const std::string& userId, const TTimestamp& since, const TDatabase::Condition& condition,
                      std::string& out) override
    {
        TLockGuard hold(*writeLock());
        return writeChangesWith(userId, since, condition, out, deletedSince(userId, since));
    }

    bool writeChangesQuiet(const std::string& userId, const TTimestamp& since, const TDatabase::Condition& condition,
                           std::string& out) override
    {
        TLockGuard hold(*writeLock());
        // The reading connections after the contacts' ones.
        const size_t first = partsPerList();
        const std::vector<Part> parts =
            partsOf(TSpaceTable::rowParts(userId, TDatabaseMgr::reading(first), partsPerList()), first);
        return writeChangesWith(userId, since, condition, out, deletedSince(userId, since), Connection::Main, parts);
    }

    // Its deletions are read through the main connection.
    bool readsAlone() const override { return false; }

private:
    // A deleted space has lost the participant rows the record query starts
    // from: its deletion is added after the rows' entries, once.
    static MoreDeletes deletedSince(const std::string& userId, const TTimestamp& since)
    {
        return [userId, since] { return TSpaceTable(userId).deletedSince(since); };
    }
};

// ---- The JSON ping

struct TSvrRuntimeUI::JSONPing::TableRead
{
    PingSupportBase* support;
    const TDatabase::Condition* condition;
    // Whether the list was read already, into text; written: whether there
    // is one.
    bool inText = false;
    bool written = false;
    std::string text;
};

TSvrRuntimeUI::JSONPing::JSONPing() : Verb("POST", false)
{
    _supportedTables["Contacts"] = std::make_unique<ContactPingSupport>();
    _supportedTables["Spaces"] = std::make_unique<SpacePingSupport>();
    _supportedTables["CalendarEvents"] =
        std::make_unique<FilteredPing<TCalendarEvent, TCalendarEventQuery, EventQuery>>("FreeBusyTbl", "Event");
    _supportedTables["Groups"] = std::make_unique<GroupsPingSupport>();
    _supportedTables["History"] = std::make_unique<PingSupport<THistoryXML>>("History", "Message");
    _supportedTables["IncomingRequests"] =
        std::make_unique<PingSupport<TAccessRequest>>("IncomingRequests", "Request");
}

TSvrRuntimeUI::JSONPing::~JSONPing() = default;

TTimestamp TSvrRuntimeUI::JSONPing::nextMark(const TTimestamp& now)
{
    return TTimestamp((now.getTime() / 1000 - 1) * 1000);
}

struct TSvrRuntimeUI::JSONPing::Asked
{
    std::string userId;
    TTimestamp since{0};
    // Taken before any table is read: the next mark comes from it.
    TTimestamp now{0};
    // In the request's order.
    std::vector<std::pair<PingSupportBase*, TDatabase::Condition>> tables;
};

int TSvrRuntimeUI::JSONPing::execute(Noun* noun, TRequest& request, TResponse& response)
{
    Asked asked;
    const int status = checkRequest(noun, request, asked);
    if (status != StatusSuccess)
        return status;
    std::vector<TableRead> reads = readTables(asked, lockOf(asked));
    writeAnswer(asked, reads, response);
    return StatusSuccess;
}

int TSvrRuntimeUI::JSONPing::checkRequest(Noun* noun, TRequest& request, Asked& asked) const
{
    asked.userId = userOf(noun);
    if (asked.userId.empty())
        return StatusFail;
    // The tables are addressed in a copy of the request's first child, the
    // "Ping" record.
    std::shared_ptr<TXMLDoc> ping = request.getElementXML(0);
    if (!ping || ping->rootName() != "Ping") {
        LOG4CXX_WARN(logger(), "ping without its record");
        return StatusBadRequest;
    }
    TIfRuntimeUI::JSONPingRequestXML record;
    TSerialXML::fromMessage(record, *ping, "/");
    asked.since = record.timestamp.get();
    asked.now = TTimestamp();

    // Every table and its condition are checked before anything is read.
    for (size_t i = 1; i <= record.tables.size(); ++i) {
        char position[32];
        std::snprintf(position, sizeof position, "[%zu]", i);
        const std::string path = std::string("/Ping/Tables/Table") + position;
        const std::string name = ping->getAttribute(path, "Name");
        const auto support = _supportedTables.find(name);
        if (support == _supportedTables.end()) {
            LOG4CXX_WARN(logger(), "ping of an unknown table \"" << name << "\"");
            return StatusBadRequest;
        }
        TDatabase::Condition condition;
        std::string error;
        if (!support->second->getCondition(*ping, path, condition, error)) {
            LOG4CXX_WARN(logger(), "ping of " << TLogText::loggable(name) << " refused: " << TLogText::loggable(error));
            return StatusBadRequest;
        }
        asked.tables.emplace_back(support->second.get(), std::move(condition));
    }
    return StatusSuccess;
}

TLock* TSvrRuntimeUI::JSONPing::lockOf(const Asked& asked)
{
    for (const auto& table : asked.tables) {
        if (TLock* lock = table.first->writeLock())
            return lock;
    }
    return nullptr;
}

std::vector<TSvrRuntimeUI::JSONPing::TableRead> TSvrRuntimeUI::JSONPing::readTables(const Asked& asked,
                                                                                    TLock* lock) const
{
    // The last change times of all tables come from one read: one lock of
    // the database file per ping, not one per table. A table whose writers
    // hold a lock has its time read under it, as its rows are.
    std::map<std::string, TTimestamp> times;
    if (!asked.tables.empty()) {
        std::unique_ptr<TLockGuard> hold = lock ? std::make_unique<TLockGuard>(*lock) : nullptr;
        times = TObservedTable::UpdateTimeTable(dbMgr(), asked.userId).getTimes();
    }

    std::vector<TableRead> reads;
    for (const auto& [support, condition] : asked.tables) {
        // Unchanged after the mark: nothing to tell, not even an empty list.
        // A table with no recorded time is read as before.
        const auto time = times.find(support->tableName());
        if (time != times.end() && time->second < asked.since)
            continue;
        reads.push_back(TableRead{support, &condition, false, false, std::string()});
    }
    if (asked.since.getTime() <= 0 && reads.size() > 1)
        readBeside(asked.userId, asked.since, reads);
    return reads;
}

void TSvrRuntimeUI::JSONPing::writeAnswer(const Asked& asked, std::vector<TableRead>& reads,
                                          TResponse& response) const
{
    // Each list not read yet goes straight into the answer's text; those
    // read already go in as pieces of their own, not copied.
    const bool fromStart = asked.since.getTime() <= 0;
    PingFmt answer;
    std::string text;
    std::vector<std::string> pieces;
    if (fromStart) {
        size_t room = 0;
        for (const TableRead& read : reads)
            room += read.inText ? 0 : read.support->fromStartSize.load(std::memory_order_relaxed);
        TJSONBuilder::reserveFor(text, 1, room);
    }
    answer.openJSON(text);
    for (TableRead& read : reads) {
        const size_t start = text.size();
        size_t moved = 0;
        answer.writeResult(text, [&](std::string& out) {
            if (!read.inText)
                return read.support->writeChanges(asked.userId, asked.since, *read.condition, out);
            if (read.written) {
                moved = read.text.size();
                pieces.push_back(std::move(out));
                pieces.push_back(std::move(read.text));
                out.clear();
            }
            return read.written;
        });
        if (fromStart)
            read.support->fromStartSize.store(moved > 0 ? moved : text.size() - start, std::memory_order_relaxed);
    }

    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(asked.userId);
    if (machine)
        answer.state.set(machine->getStateType());
    if (TRuntimeSettings::runtimeMode() != 1)
        answer.wexmar = TRuntimeRoot::instance().getSeams().isAddinPresent() ? "On" : "Off";
    answer.timestamp.setTime(nextMark(asked.now));
    answer.closeJSON(text);
    if (pieces.empty()) {
        response.setText(std::move(text));
    } else {
        pieces.push_back(std::move(text));
        response.setText(std::move(pieces));
    }
}

// From the start of time the lists are large: those that read alone are
// written by a thread of their own on the reading connection while this one
// writes the others through the main connection. The reading connection
// starts once every transaction of the main one open at the ping's start has
// ended: rows it misses then were stamped after that start, and so after the
// mark, and come with the next ping.
void TSvrRuntimeUI::JSONPing::readBeside(const std::string& userId, const TTimestamp& since,
                                         std::vector<TableRead>& reads) const
{
    std::vector<TableRead*> beside;
    for (TableRead& read : reads) {
        if (read.support->readsAlone())
            beside.push_back(&read);
    }
    // One list at least stays with this thread.
    if (beside.size() == reads.size())
        beside.erase(beside.begin());
    if (beside.empty())
        return;
    std::shared_ptr<TDatabaseInstance> reading = dbMgr()->getInstance(userId, TDatabaseMgr::Connection::Reading);
    if (!reading->isOpen())
        return;
    // Room for about half as much again: a list that fills its room to the
    // end would move it all once more.
    for (TableRead& read : reads)
        TJSONBuilder::reserveFor(read.text, 1, read.support->fromStartSize.load(std::memory_order_relaxed));
    {
        TLockGuard quiet(dbMgr()->getInstance(userId)->statementLock());
    }
    // Only this thread reads the marks; the other writes the lists beside.
    for (TableRead* read : beside)
        read->inText = true;
    TBesideWork::run({[&] {
                          for (TableRead& read : reads) {
                              if (!read.inText) {
                                  read.written = read.support->writeChangesQuiet(userId, since, *read.condition,
                                                                                 read.text);
                                  read.inText = true;
                              }
                          }
                      },
                      [&] {
                          for (TableRead* read : beside)
                              read->written =
                                  read->support->writeChangesReading(userId, since, *read->condition, read->text);
                      }});
}

void TSvrRuntimeUI::JSONPing::PingFmt::openJSON(std::string& out)
{
    _written = 0;
    // The results' list comes first: its empty form less the closing "]".
    out += '{';
    pingResults.toJSON(out);
    out.pop_back();
}

bool TSvrRuntimeUI::JSONPing::PingFmt::writeResult(std::string& out, const std::function<bool(std::string&)>& write)
{
    const size_t mark = out.size();
    if (_written)
        out += ',';
    out += '{';
    // An item with no text writes its tag alone; the result follows.
    pingResults.create()->toJSON(out);
    if (!write(out)) {
        out.resize(mark);
        return false;
    }
    out += '}';
    ++_written;
    return true;
}

void TSvrRuntimeUI::JSONPing::PingFmt::closeJSON(std::string& out) const
{
    out += ']';
    for (const TSerialXML::Leaf* child : children()) {
        if (child == &pingResults || !child->isPresent())
            continue;
        out += ',';
        child->toJSON(out);
    }
    out += '}';
}

// ---- The XML ping

TSvrRuntimeUI::PingPost::PingPost(const std::string& tableName, const std::string& recordTag,
                                  const std::string& condition)
    : Verb("POST", false), _tableName(tableName), _recordTag(recordTag), _condition(condition)
{
}

int TSvrRuntimeUI::PingPost::execute(Noun* noun, TRequest& request, TResponse& response)
{
    const std::string userId = userOf(noun);
    if (userId.empty())
        return StatusFail;
    TTimeString mark("Timestamp", nullptr, TTimestamp::COMPACT_UTC);
    if (request.exists(request.getElementPath(0, mark.name())))
        request.getBody(&mark, 0);
    const TTimestamp since = mark.get();

    TXMLDoc updates("Updates");
    // Under the writers' lock, as in the JSON ping: a space comes whole (its
    // conflicts are read apart).
    std::optional<TLockGuard> hold;
    if (TLock* lock = writersLock(_tableName))
        hold.emplace(*lock);
    TObservedTable::UpdateTimeTable times(dbMgr(), userId);
    if (times.changedSince(_tableName, since)) {
        TableChanges reader(userId, _tableName, _recordTag);
        std::shared_ptr<TXMLDbChanges::DocumentList> changes = reader.read(since, _condition, std::string());
        if (changes->size() > 40)
            LOG4CXX_WARN(logger(), changes->size() << " items being returned on ping for table " << _tableName);
        std::set<std::string> deleted;
        for (const std::shared_ptr<TXMLDoc>& change : *changes) {
            if (change->getValue("/Update/Action") == "Delete")
                deleted.insert(change->getValue("/Update/Key"));
            updates.addSubXml("/Updates", *change);
        }
        // As in the JSON ping: deleted spaces have no rows left to read.
        if (_tableName == TSpaceTable::kTableName) {
            for (const std::string& guid : TSpaceTable(userId).deletedSince(since)) {
                if (!deleted.insert(guid).second)
                    continue;
                updates.addSubXml("/Updates", *deleteUpdate(guid));
            }
        }
    }
    response.setBodyXML(&updates);
    return StatusSuccess;
}

TSvrRuntimeUI::PingPost::TableChanges::TableChanges(const std::string& userId, const std::string& tableName,
                                                    const std::string& recordTag)
    : TXMLDbChanges(dbMgr(), userId, tableName, recordTag)
{
}

TSvrRuntimeUI::PingPost::TableChanges::~TableChanges() = default;

std::shared_ptr<TXMLDoc> TSvrRuntimeUI::PingPost::TableChanges::makeUpdate(TXMLDoc& record)
{
    auto update = std::make_shared<TXMLDoc>("Update");
    update->addSubXml("/Update", record);
    return update;
}

std::shared_ptr<TXMLDoc> TSvrRuntimeUI::PingPost::TableChanges::makeDelete(const std::string& key, TXMLDoc&)
{
    return deleteUpdate(key);
}

void TSvrRuntimeUI::addChangePollingVerbs(Catalog& catalog)
{
    catalog.addVerb("JSONPing", [](const Route&) { return std::make_unique<JSONPing>(); });
    catalog.addVerb("PingPost", [](const Route& route) {
        return std::make_unique<PingPost>(route.pingTable, route.pingItem, route.pingFilter);
    });
}
