#pragma once
// "History": the notifications shown to one user, one row per entry, newest
// first by entry id. Observed: deleting only marks rows, and every change is
// logged so the pages can poll for new notifications.
#include "database/tobservedtable.h"
#include "database/txmldbentries.h"
#include "database/txmldbentry.h"
#include "xml/thistoryxml.h"

#include <string>

class TIdClock;
class TSearchFilters;

class THistoryTable : public TObservedTable
{
public:
    static constexpr const char* kTableName = "History";

    // lastmod, deleted, TblIdx (autoincrement key), EntryID, Type, Body,
    // FullName, Email, Timestamp, Acknowledge.
    class Schema : public TObservedTable::ObservedSchema
    {
    public:
        Schema();
    };

    // Inserts new entries: no row has its (empty) key.
    class DbEntry : public TXMLDbEntry
    {
    public:
        explicit DbEntry(const std::string& dbName);
    };

    // The entries a query selects, read under a root "Message".
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& dbName, const TDatabase::Query& query);
    };

    // A new entry about what happened (the cause, a record or field, becomes
    // the JSON body), stamped now with a fresh entry id.
    class NewEntryXML : public THistoryXML
    {
    public:
        // The other person is the contact of that id in the user's contacts
        // (a blank name and no address when there is none).
        NewEntryXML(const std::string& dbName, int type, const std::string& contactId,
                    const TSerialXML::Leaf& cause);
        NewEntryXML(int type, const std::string& fullName, const std::string& email, const TSerialXML::Leaf& cause);
        ~NewEntryXML() override;

        // "1" for the entries the user caused (LocalAccessChange,
        // AccessRequestSent, AccessResponseSent), else "0".
        static std::string initialAcknowledge(int type);

    private:
        void stamp(int type, const TSerialXML::Leaf& cause);
    };

    explicit THistoryTable(const std::string& dbName);

    static const Schema& schema();
    // The clock of entry ids: milliseconds since 1970, never twice the same.
    static TIdClock& idClock();

    // The condition, ordered by EntryID, newest first.
    static TDatabase::Query orderByEntryIdDesc(const TDatabase::Condition& condition);
    // Every entry, newest first, with the filter's page when it names one.
    static TDatabase::Query pageQuery(const TSearchFilters& filters);
    // EntryID='<id>'
    static TDatabase::Condition entryIdCondition(const std::string& entryId);
    // Acknowledge='1' or Acknowledge='0'
    static TDatabase::Condition acknowledgedCondition(bool acknowledged);
    // Every live entry: a record set never deletes on an empty condition.
    static TDatabase::Condition allEntriesCondition();

    // Marks the entries of the program's own condition seen.
    void acknowledgeAll(const std::string& condition);
};
