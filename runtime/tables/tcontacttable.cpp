/*
 * Finds, reads, updates and adds the rows of one user's contacts table. The finders turn a
 * condition into one select and hand back a column of the first row or of every row, while the
 * status methods translate between a status record and its seven columns. Adding draws ids from
 * one clock shared by all tables of the process, so the clock is first raised above the stored ids
 * and a taken id is then retried with a new one. Names and addresses live packed in DATA, so a
 * search by address splits that text and a change of name packs it again.
 */
#include "tables/tcontacttable.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_value.h"
#include "database/tcutmemo.h"
#include "database/tdatabaseinstance.h"
#include "log/tassert.h"
#include "tables/tidclock.h"
#include "xml/tcontact.h"
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml.h"
#include "xml/tstatusentryxml.h"
#include "xml/txmldoc.h"

#include <cstdlib>

#include <sqlite3.h>

namespace {
// How often addContact draws a new id when the drawn one is already taken
// (only a clock that stepped back can do that).
const int kIdAttempts = 100;

// Rows of one contacts insert, and its columns.
constexpr std::size_t kRowsPerInsert = 64;
// Must equal the number of names in contactsInsertText's column list and of values addRow appends:
// ContactID, DATA, SrcID, lastmod, deleted.
constexpr std::size_t kInsertColumns = 5;

std::string contactsInsertText(std::size_t rows)
{
    return TDatabase::Table::insertValuesText(TContactTable::kTableName, "ContactID,DATA,SrcID,lastmod,deleted",
                                              kInsertColumns, false, rows);
}

// The insert's values of a contact stored under id.
void addRow(const TContact& contact, const std::string& id, std::vector<TDatabase::Value>& values)
{
    // The values are bound by position, so they follow the column order of contactsInsertText. An
    // absent SrcID is stored as empty text, not NULL, which is what srcIdEmptyCondition looks for.
    values.push_back(TDatabase::Value::text(id));
    values.push_back(TDatabase::Value::text(TContactTable::contactData(contact)));
    values.push_back(TDatabase::Value::text(contact.srcID.isPresent() ? contact.srcID.get() : std::string()));
    values.push_back(TDatabase::Value::integer(TTimestamp().getTime() / 1000));
    values.push_back(TDatabase::Value::integer(0));
}

// DATA holding ":" + text literally: "%", "_" and the escape character in
// text are matched as themselves, never as patterns.
TDatabase::Condition dataHoldsValue(const std::string& text)
{
    // The ":" ties the match to the start of a packed value: "ann" finds a name "Anna" written in
    // the same case but not "Joann". The text goes through escapeData first because DATA holds
    // escaped values, and only then are the pattern's wildcards escaped.
    return TDatabase::Condition::like("DATA", "%:" + TDatabase::escapeLike(TContactTable::escapeData(text)) + "%");
}
}

// The insert also writes lastmod and deleted, which are not added here and so have to come from
// ObservedSchema.
TContactTable::Schema::Schema() : ObservedSchema(kTableName)
{
    addColumn("ContactID", TDatabase::TEXT);
    addColumn("SrcID", TDatabase::TEXT);
    addColumn("ZID", TDatabase::TEXT);
    addColumn("DATA", TDatabase::ESCAPED_TEXT);
    addColumn("Groups", TDatabase::TEXT);
    addColumn("OnZorbel", TDatabase::INTEGER);
    addColumn("LocalAccess", TDatabase::INTEGER);
    addColumn("RemoteAccess", TDatabase::INTEGER);
    addColumn("SentReqStatus", TDatabase::INTEGER);
    addColumn("SentReqTime", TDatabase::TEXT);
    addColumn("RecvReqStatus", TDatabase::INTEGER);
    setIndexed("DATA");
    setPrimaryKey("ContactID", false);
}

const TContactTable::Schema& TContactTable::schema()
{
    // Built at the first call and kept for the life of the process, so each caller gets a
    // reference to the same object.
    static const Schema theSchema;
    return theSchema;
}

namespace {
// The keys at each count-th place of the key order of all rows, read
// through instance; false where they cannot be read or there is none.
bool cutKeys(TDatabaseInstance& instance, int64_t all, size_t count, std::vector<std::string>& cuts)
{
    // A NULL key, which no write makes, would be in no range: none then.
    std::string cutsQuery = "SELECT EXISTS (SELECT 1 FROM Contacts WHERE ContactID IS NULL)";
    // Gives count - 1 inner cuts as columns 1 to count - 1 of a single row, so all are read by one
    // statement. With 10 rows and a count of 3 the offsets are 3 and 6. With fewer rows than parts
    // offsets repeat: 2 rows in 4 parts give 0, 1 and 1.
    for (size_t at = 1; at < count; ++at)
        cutsQuery += ", (SELECT ContactID FROM Contacts ORDER BY ContactID LIMIT 1 OFFSET " +
                     TDatabase::formatInt(all * static_cast<int64_t>(at) / static_cast<int64_t>(count)) + ")";
    TDatabase::ResultSet result(instance.driverConfig());
    // Column 0 is the answer of EXISTS, "0" when no key is NULL. Anything else gives up on
    // cutting.
    if (instance.select(result, cutsQuery) != 0 || result.rowCount() == 0 || !result.getEntry(0) ||
        result.getString(0) != "0")
        return false;
    for (size_t at = 1; at < count; ++at) {
        // No key there: the table is empty.
        if (!result.getEntry(static_cast<int>(at)))
            return false;
        cuts.push_back(result.getString(static_cast<int>(at)));
    }
    // The cuts are in ascending key order, since their offsets never decrease.
    return true;
}
}

std::vector<TDatabase::Condition> TContactTable::keyParts(const std::string& userId,
                                                         TDatabaseMgr::Connection connection, size_t count)
{
    TDatabaseMgr* dbMgr = TXMLDbAdapter::getRegistry().getDbMgr();
    // Without a manager there is no database to read, and fewer than two parts need no cut. The
    // empty answer tells the caller to work on the table undivided.
    if (!dbMgr || count < 2)
        return {};
    std::shared_ptr<TDatabaseInstance> instance = dbMgr->getInstance(userId, connection);
    // The count alone, as its own statement: within an expression SQLite
    // reads every row for it.
    TDatabase::ResultSet rows(instance->driverConfig());
    if (instance->select(rows, "SELECT count(*) FROM Contacts") != 0 || rows.rowCount() == 0 || !rows.getEntry(0))
        return {};
    // Kept as text because the memo is asked with it; it becomes a number only when the cuts have
    // to be read.
    const std::string all = rows.getEntry(0);
    // One memo serves all users and connections, which is why the database path is part of what it
    // is asked with.
    static TCutMemo<std::string> memo;
    std::vector<std::string> cuts;
    if (!memo.find(instance->getPath(), count, all, cuts)) {
        if (!cutKeys(*instance, std::strtoll(all.c_str(), nullptr, 10), count, cuts))
            return {};
        memo.keep(instance->getPath(), count, all, cuts);
    }
    // The column is named with its table because these conditions may run on the read list that
    // joins GroupMembers. Two cuts make three ranges.
    return TDatabase::Condition::rangesBetween(std::string(kTableName) + ".ContactID", cuts);
}

TContactTable::TContactTable(const std::string& dbName)
    : TObservedTable(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName), _dbName(dbName)
{
}

TContactTable::~TContactTable() = default;

TIdClock& TContactTable::idClock()
{
    // One clock for every user's table, so tables open at the same time in this process draw from
    // the same sequence.
    static TIdClock clock("ContactIdClockMutex");
    return clock;
}

const char* TContactTable::keyColumnName(int index)
{
    switch (index) {
    case 0: return "ContactID";
    case 1: return "SrcID";
    case 2: return "ZID";
    default: break;
    }
    TASSERT_DEFAULT(0);
    return "";
}

TDatabase::Condition TContactTable::keyCondition(int index, const std::string& value)
{
    return TDatabase::Condition(std::string(kTableName) + "." + keyColumnName(index), TDatabase::EQUAL, value);
}

TDatabase::Condition TContactTable::srcIdEmptyCondition()
{
    return TDatabase::Condition("SrcID", TDatabase::EQUAL, "");
}

TDatabase::Condition TContactTable::dataContainsCondition(const std::string& text)
{
    // Matches anywhere inside a value, unlike dataHoldsValue. A ":" in the text is escaped as it
    // is in DATA, so a match cannot run from one packed value into the next.
    return TDatabase::Condition::like("DATA", "%" + TDatabase::escapeLike(escapeData(text)) + "%");
}

TDatabase::Condition TContactTable::discoveryCondition(int query)
{
    switch (query) {
    case UNDISCOVERED: return TDatabase::Condition("Contacts.OnZorbel", TDatabase::EQUAL, "0");
    case LOCAL_ACCESS: return TDatabase::Condition("Contacts.LocalAccess", TDatabase::NOT_EQUAL, int64_t(0));
    case REMOTE_ACCESS: return TDatabase::Condition("Contacts.RemoteAccess", TDatabase::NOT_EQUAL, int64_t(0));
    // An empty condition sets no limit, so selectContactIdsByDiscovery with an unknown query is
    // not narrowed at all.
    default: return TDatabase::Condition();
    }
}

std::string TContactTable::selectFirst(const std::string& column, const std::string& condition, int* rows)
{
    TDatabase::ResultSet result(driverConfig());
    selectWhere(result, column, condition);
    int count = result.rowCount();
    if (rows)
        *rows = count;
    // No row and a row with empty text both give "". Callers that must tell them apart, or insist
    // on a single match, pass rows.
    return count > 0 ? result.getString(0) : std::string();
}

void TContactTable::selectAll(const std::string& column, const std::string& condition,
                              std::vector<std::string>& values)
{
    TDatabase::ResultSet result(driverConfig());
    selectWhere(result, column, condition);
    for (int i = 0, rows = result.rowCount(); i < rows; ++i) {
        // The result already stands on its first row, so the row is read before moving on.
        values.push_back(result.getString(0));
        result.nextRow();
    }
}

std::string TContactTable::findByZorbelId(const std::string& zorbelId)
{
    int rows = 0;
    std::string id = selectFirst("ContactID", TDatabase::Condition("ZID", TDatabase::EQUAL, zorbelId).text(), &rows);
    // When two contacts carry the same ZID neither is picked, and the caller gets "" as if there
    // were none.
    return rows == 1 ? id : std::string();
}

std::string TContactTable::resolveContact(const std::string& contactId)
{
    int rows = 0;
    std::string zorbelId = selectFirst("ZID", keyCondition(0, contactId).text(), &rows);
    // A single contact with an empty ZID also returns "" here, but without the log entry: only a
    // missing or ambiguous contact counts as an error.
    if (rows == 1)
        return zorbelId;
    LOG4CXX_ERROR(_logger, "error resolving contact " << contactId);
    return std::string();
}

std::string TContactTable::getSrcId(const std::string& contactId)
{
    return selectFirst("SrcID", keyCondition(0, contactId).text());
}

std::string TContactTable::findByDataLike(const std::string& text)
{
    return selectFirst("ContactID", dataHoldsValue(text).text());
}

std::string TContactTable::findByEmail(const std::string& email)
{
    const TLowerCaseEmail folded("Email");
    const std::string wanted = folded.fold(email);
    // An empty address must stop here: contacts without a primary address have an empty piece,
    // which would otherwise equal it.
    if (wanted.empty())
        return std::string();
    TDatabase::ResultSet result(driverConfig());
    selectWhere(result, "ContactID,DATA", std::string());
    for (int i = 0, rows = result.rowCount(); i < rows; ++i, result.nextRow()) {
        std::vector<std::string> pieces;
        // ":Ann:Lee:P:Q" splits into "", "Ann", "Lee", "P" and "Q", so only P and Q are compared
        // and a name that looks like the address cannot match.
        splitData(result.getString(1), pieces);
        // Pieces 0 to 2: before the first ":", first and last name.
        for (size_t p = 3; p < pieces.size(); ++p)
            if (folded.fold(pieces[p]) == wanted)
                return result.getString(0);
    }
    return std::string();
}

std::string TContactTable::findZorbelIdByDataLike(const std::string& text)
{
    return selectFirst("ZID", dataContainsCondition(text).text());
}

std::string TContactTable::selectKeyColumn(int index, const std::string& condition)
{
    return selectFirst(keyColumnName(index), condition);
}

void TContactTable::selectByDiscovery(int query, std::vector<std::string>& zorbelIds)
{
    TASSERT(_logger, query != UNDISCOVERED);
    TDatabase::Condition condition = discoveryCondition(query);
    // Contacts with access but no network user id are left out, as the caller would get an empty
    // string for them. A NULL ZID fails this comparison too.
    condition.andWith(TDatabase::Condition("ZID", TDatabase::NOT_EQUAL, ""));
    selectAll("ZID", condition.text(), zorbelIds);
}

void TContactTable::selectContactIdsByDiscovery(int query, std::vector<std::string>& contactIds)
{
    // Takes UNDISCOVERED as well, since a contact id exists whether or not the contact has a
    // network user id.
    selectAll("ContactID", discoveryCondition(query).text(), contactIds);
}

bool TContactTable::writeBuddyStatus(const TStatusEntryXML& status)
{
    TStatusEntryXML entry(status);
    LOG4CXX_TRACE(_logger, "writing buddy status " << entry.contactID.get());
    // Without a sent request the row gets state 0 and an empty time, which clears what an earlier
    // request left. readBuddyStatus reads state 0 back as no request, so the two methods must
    // agree on it.
    int sentState = 0;
    std::string sentTime;
    if (entry.sentRequest.isPresent()) {
        sentState = entry.sentRequest.value().state.get();
        sentTime = entry.sentRequest.value().time.get();
    }
    std::string set;
    TDatabase::assignment(set, "ZID", TDatabase::quote(entry.zorbelID.get()));
    TDatabase::assignment(set, "OnZorbel", entry.onZorbel.get() ? "1" : "0");
    TDatabase::assignment(set, "LocalAccess", TDatabase::formatInt(entry.localAccess.get()));
    TDatabase::assignment(set, "RemoteAccess", TDatabase::formatInt(entry.remoteAccess.get()));
    TDatabase::assignment(set, "SentReqStatus", TDatabase::formatInt(sentState));
    TDatabase::assignment(set, "SentReqTime", TDatabase::quote(sentTime));
    TDatabase::assignment(set, "RecvReqStatus", entry.recvRequest.get() ? "1" : "0");
    return update(TDatabase::Condition("ContactID", TDatabase::EQUAL, entry.contactID.get()).text(), set) == 0;
}

bool TContactTable::readBuddyStatus(const std::string& condition, TStatusEntryXML& status)
{
    TDatabase::ResultSet result(driverConfig());
    // The order of this list fixes the indexes 0 to 7 used below; a new column belongs at the end
    // or the indexes must move with it.
    selectWhere(result, "ContactID,OnZorbel,LocalAccess,RemoteAccess,SentReqStatus,SentReqTime,RecvReqStatus,ZID",
                condition);
    int rows = result.rowCount();
    if (rows != 1) {
        LOG4CXX_ERROR(_logger, "contact row not found for " << condition << "result size=" << rows);
        return false;
    }
    status.contactID = result.getString(0);
    // A NULL column leaves the record's field as the caller passed it, here and for the other
    // guarded fields. A record used for several reads can therefore carry a value over from the
    // previous one.
    if (const char* onZorbel = result.getEntry(1))
        status.onZorbel.set(std::atoi(onZorbel) != 0);
    if (const char* local = result.getEntry(2))
        status.localAccess.set(std::atoi(local));
    if (const char* remote = result.getEntry(3))
        status.remoteAccess.set(std::atoi(remote));
    const char* sentState = result.getEntry(4);
    if (sentState && std::atoi(sentState) != 0) {
        status.sentRequest.value().state.set(std::atoi(sentState));
        status.sentRequest.value().time = result.getString(5);
    } else {
        // Reading no element empties the optional.
        status.sentRequest.fromXML(nullptr);
    }
    if (const char* received = result.getEntry(6))
        status.recvRequest.set(std::atoi(received) != 0);
    status.zorbelID = result.getString(7);
    return true;
}

bool TContactTable::readBuddyStatusById(const std::string& contactId, TStatusEntryXML& status)
{
    return readBuddyStatus(TDatabase::Condition("ContactID", TDatabase::EQUAL, contactId).text(), status);
}

bool TContactTable::readBuddyStatusByZorbelId(const std::string& zorbelId, TStatusEntryXML& status)
{
    return readBuddyStatus(TDatabase::Condition("ZID", TDatabase::EQUAL, zorbelId).text(), status);
}

void TContactTable::setSrcId(const std::string& contactId, const std::string& srcId)
{
    updateColumn(TDatabase::Condition("ContactID", TDatabase::EQUAL, contactId).text(), "SrcID",
                 TDatabase::quote(srcId));
}

int TContactTable::countFromMailClient()
{
    TDatabase::ResultSet result(driverConfig());
    // Both tests are needed to spell out the rule: contacts added without a mail-client id hold
    // empty text, while other rows may hold NULL.
    if (selectWhere(result, "count(*)", "SrcID IS NOT NULL AND SrcID<>''") != 0 || result.rowCount() < 1)
        return 0;
    const char* count = result.getEntry(0);
    return count ? std::atoi(count) : 0;
}

bool TContactTable::nameIfUnnamed(const std::string& contactId, const std::string& firstName,
                                  const std::string& lastName)
{
    if (firstName.empty() && lastName.empty())
        return false;
    TXMLDoc doc;
    if (!DbEntry(getDatabaseName(), 0, contactId).load(doc))
        return false;
    TContact contact;
    TSerialXML::fromMessage(contact, doc, "/Contact");
    // One of the two names is enough to keep the contact as it is; a half-filled name is not
    // completed.
    if (!contact.firstName.get().empty() || !contact.lastName.get().empty())
        return false;
    // DATA is replaced as a whole, so the loaded contact supplies the addresses and only the names
    // change: ":::P" becomes ":Ann:Lee:P".
    contact.firstName = firstName;
    contact.lastName = lastName;
    // DATA alone: the row's sharing status stays as it is.
    return updateColumn(TDatabase::Condition("ContactID", TDatabase::EQUAL, contactId).text(), "DATA",
                        TDatabase::quote(contactData(contact))) == 0;
}

std::string TContactTable::addContact(const TContact& contact)
{
    std::vector<std::string> ids;
    if (!addContacts(std::vector<const TContact*>{&contact}, ids))
        return std::string();
    // A successful add of one contact leaves exactly one id, so front() is valid here.
    return ids.front();
}

void TContactTable::raiseIdClockAboveStored()
{
    // The clock's ids: thirteen decimal digits until the year 2286, which
    // sort as text as they do as numbers, so the key's index finds the
    // highest at once. Other keys (a mail-client id standing in) never
    // meet the clock's and are left out.
    static const std::string clockIds = "ContactID BETWEEN '1000000000000' AND '9999999999999' AND "
                                        "length(ContactID)=13 AND ContactID NOT GLOB '*[^0-9]*'";
    TDatabase::ResultSet result(driverConfig());
    // Not the observed select: deleted rows keep their ids.
    if (TDatabase::Table::selectWhere(result, "max(ContactID)", clockIds) != 0 || result.rowCount() < 1)
        return;
    // max() over no matching rows still returns one row, holding NULL. The clock then stays where
    // it is.
    const char* highest = result.getEntry(0);
    if (highest && *highest)
        idClock().raiseAbove(std::strtoll(highest, nullptr, 10));
}

bool TContactTable::addContacts(const std::vector<const TContact*>& contacts, std::vector<std::string>& ids)
{
    ids.clear();
    TDatabaseInstance::Transaction transaction(*instance());
    if (!transaction.ok())
        return false;
    // Has to run before the first id is drawn; otherwise a clock behind the stored ids would run
    // into taken ones and could use up its attempts.
    raiseIdClockAboveStored();
    // A plain INSERT is the id check: an id in use (also by a deleted row,
    // which a replace would overwrite) fails on the key and is never handed
    // out again; any other failure ends the whole add.
    // Whole groups go through one statement each, since SQLite's work per
    // statement (binding, its own journal, reset) is then paid once per
    // group; a group that meets a taken id is done again row by row. Only
    // the group's and the row's texts are prepared.
    static const std::string rowInsert = contactsInsertText(1);
    static const std::string groupInsert = contactsInsertText(kRowsPerInsert);
    std::vector<TDatabase::Value> values;
    values.reserve(kRowsPerInsert * kInsertColumns);
    ids.reserve(contacts.size());
    // Each pass takes a full group or a single row. 130 contacts go as two groups of 64 and then
    // two single rows, with next at 0, 64, 128 and 129.
    for (std::size_t next = 0; next < contacts.size();) {
        if (contacts.size() - next >= kRowsPerInsert) {
            values.clear();
            for (std::size_t i = next; i < next + kRowsPerInsert; ++i) {
                // Ids are noted before the statement has succeeded, so that they line up with the
                // contacts; a failed group takes them back below.
                ids.push_back(idClock().next());
                addRow(*contacts[i], ids.back(), values);
            }
            int rows = 0;
            const int code = instance()->execute(rows, groupInsert, values, true);
            if (code == 0) {
                next += kRowsPerInsert;
                continue;
            }
            // Drops the ids of the failed group. SQLite undoes a plain INSERT that breaks a
            // constraint as a whole, so none of the 64 rows is stored and the row-by-row pass
            // cannot store one twice.
            ids.resize(ids.size() - kRowsPerInsert);
            if (code != SQLITE_CONSTRAINT) {
                LOG4CXX_ERROR(_logger, "could not add a contact, code " << code);
                return false;
            }
        }
        // The end is worked out once, before next moves. With 64 or more contacts left, this pass
        // is the retry of a failed group and covers all 64; with fewer it covers one row.
        for (std::size_t end = contacts.size() - next >= kRowsPerInsert ? next + kRowsPerInsert : next + 1;
             next < end; ++next) {
            std::string id;
            // Each attempt binds a newly drawn id. The loop ends at the first insert that succeeds
            // or after kIdAttempts constraint failures, which leave id empty.
            for (int attempt = 0; attempt < kIdAttempts && id.empty(); ++attempt) {
                std::string candidate = idClock().next();
                values.clear();
                addRow(*contacts[next], candidate, values);
                int rows = 0;
                const int code = instance()->execute(rows, rowInsert, values, true);
                if (code == 0)
                    id = std::move(candidate);
                else if (code != SQLITE_CONSTRAINT) {
                    LOG4CXX_ERROR(_logger, "could not add a contact, code " << code);
                    return false;
                }
            }
            if (id.empty()) {
                LOG4CXX_ERROR(_logger, "no free contact id");
                // Leaving before the commit gives up the rows already inserted by this call. The
                // ids collected so far then name no stored contacts, so callers must not use them
                // after false.
                return false;
            }
            ids.push_back(std::move(id));
        }
    }
    // The table's change is recorded once, after its last row: the time
    // stays what touching after every row would leave.
    if (!contacts.empty())
        touch();
    // An empty list arrives here with nothing written or touched and still counts as success, with
    // ids empty.
    return transaction.commit() == 0;
}
