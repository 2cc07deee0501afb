#pragma once
// "Contacts": the contacts of one local user, one row each, in the user's own
// database. Names and addresses are packed into the text column "DATA"; the
// sharing status (user of the system, access levels both ways, requests both
// ways) has columns of its own that only writeBuddyStatus changes. Observed:
// deleting only marks a row, and every change is logged for the browser pages.
#include "database/tdatabase.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "database/txmldbentries.h"
#include "database/txmldbentry.h"

#include <string>
#include <vector>

class TContact;
class TIdClock;
class TJSONBuilder;
class TSearchContactFilterXML;
class TStatusEntryXML;
class TXMLDoc;

class TContactTable : public TObservedTable
{
public:
    static constexpr const char* kTableName = "Contacts";

    // Which contacts the discovery finders select.
    enum DiscoveryQuery {
        UNDISCOVERED = 0,  // not marked as users of the system
        LOCAL_ACCESS = 1,  // this user grants them access
        REMOTE_ACCESS = 2  // they grant this user access
    };

    // ContactID (text key), SrcID, ZID, DATA (indexed), Groups, OnZorbel,
    // LocalAccess, RemoteAccess, SentReqStatus, SentReqTime, RecvReqStatus.
    class Schema : public TObservedTable::ObservedSchema
    {
    public:
        Schema();
    };
    // The one schema object to register for every user's database (before
    // "TableUpdateTime").
    static const Schema& schema();

    // Maps "Contact" records onto rows: writes ContactID, DATA and SrcID only,
    // reads the row with its status text, and writes rows as the JSON the
    // browser pages read. Its read list joins "GroupMembers" (no columns), so
    // searches can filter on groups; conditions on "ContactID" through it
    // name the table ("Contacts.ContactID").
    class TContactDbAdapter : public TXMLDbAdapter
    {
    public:
        explicit TContactDbAdapter(const std::string& dbName);

        void readRow(TXMLDoc& doc, const std::string& recordPath, const TDatabase::SelectList& list,
                     TDatabase::ResultSet& result) override;
        // Contacts are read element by element: a listing of many stays linear.
        bool readsRowAt() const override { return true; }
        void readRowAt(xmlNodePtr record, const TDatabase::SelectList& list, TDatabase::ResultSet& result) override;
        // And as text: a listing of many needs no tree.
        bool writesRowText() const override { return true; }
        void writeRowText(std::string& out, const TDatabase::SelectList& list, TDatabase::ResultSet& result) override;
        void writeJson(TJSONBuilder& json, TDatabase::ResultSet& result) override;
        // A TContact.
        bool readsRecord(const TSerialXML::Branch& record) const override;
        void readRecord(TSerialXML::Branch& record, const TDatabase::SelectList& list,
                        TDatabase::ResultSet& result) override;
        // A TContact, as readRecord fills it.
        bool writesRecordJSON(const TSerialXML::Branch& record) const override;
        // The contacts alone, in ContactID order.
        bool wholeTableList(TDatabase::SelectList& list, std::string& orderBy) const override;
        void writeRecordJSON(std::string& out, const TDatabase::SelectList& list,
                             TDatabase::ResultSet& result) override;
        bool collectValues(TXMLDoc& doc, const std::string& recordPath, TDatabase::ValueList& values) override;
    };

    // One contact, found by a key column (keyColumnName) and its value.
    class DbEntry : public TXMLDbEntry
    {
    public:
        DbEntry(const std::string& dbName, int keyIndex, const std::string& value);
    };

    // The "Contacts" list of the contacts a query selects. Writing inserts
    // new contacts and updates the names, addresses and SrcID of existing
    // ones, keeping their sharing status.
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& dbName, const std::string& condition);
        DbEntries(const std::string& dbName, const TDatabase::Query& query);

        bool write(TXMLDoc& message) override;
        // ,"Contacts":[<row>,<row>...]  (never the first member of its object)
        void writeJson(TJSONBuilder& json);

    private:
        std::string _dbName;
    };

    // The query of a contact search: words, group, sort order and page.
    class SearchFilter : public TDatabase::Query
    {
    public:
        SearchFilter();
        explicit SearchFilter(const TSearchContactFilterXML& filter);
    };

    explicit TContactTable(const std::string& dbName);
    ~TContactTable() override;

    // 0 "ContactID", 1 "SrcID", 2 "ZID"; asserts on any other index.
    static const char* keyColumnName(int index);
    // Contacts.<key column>='<value>'
    static TDatabase::Condition keyCondition(int index, const std::string& value);
    // SrcID='' (contacts without a mail-client item)
    static TDatabase::Condition srcIdEmptyCondition();
    // DATA LIKE '%<text>%', the text taken literally
    static TDatabase::Condition dataContainsCondition(const std::string& text);
    // The condition of a discovery query; empty for an unknown one.
    static TDatabase::Condition discoveryCondition(int query);
    // Contacts.DATA LIKE '%:<word>%' ESCAPE '!', the word's wildcards escaped.
    static TDatabase::Condition wordStartCondition(const std::string& word);
    // Every word of the name filter at the start of a name or address, and
    // the group (GroupID "-1": in no group).
    static TDatabase::Condition searchCondition(const TSearchContactFilterXML& filter);

    // count ranges of ContactID that take every row once, each all rows
    // before the next one's in key order, about as many rows each (the keys
    // at those places read through connection); none for an empty table or
    // a count below two.
    static std::vector<TDatabase::Condition> keyParts(const std::string& userId,
                                                      TDatabaseMgr::Connection connection, size_t count);

    // The DATA text: ":" first ":" last ":" primary [":" alternate]...; each
    // value escaped so that a ":" in it does not shift the others.
    static std::string makeData(const std::string& firstName, const std::string& lastName,
                                const std::string& primary, const std::vector<std::string>& alternates);
    // The values of a DATA text, unescaped: piece 0 is the empty text before
    // the first ":", then first name, last name, primary, alternates.
    static void splitData(const std::string& data, std::vector<std::string>& pieces);
    // "\" as "\\" and ":" as "\c"; the escaped text holds no ":".
    static std::string escapeData(const std::string& value);
    // escapeData's text appended to out.
    static void appendEscapedData(std::string& out, const std::string& value);
    static std::string unescapeData(const std::string& value);
    // The values of the write columns (ContactID, DATA, SrcID) of a contact,
    // quoted; the key is SrcID when ContactID is absent. False (logged, nothing
    // appended) when the key is empty.
    static bool contactValues(const TContact& contact, TDatabase::ValueList& values);
    // The DATA text of a contact's names and addresses.
    static std::string contactData(const TContact& contact);
    // The three-character status of a row's status columns (null: NULL).
    static std::string statusText(const char* onZorbel, const char* localAccess, const char* remoteAccess,
                                  const char* sentReqStatus, const char* recvReqStatus);

    // Finders: "" when nothing (or, where it says so, not exactly one row) matches.
    // The contact id of the one contact with that network user id.
    std::string findByZorbelId(const std::string& zorbelId);
    // The network user id of the one contact with that id; logged when not one.
    std::string resolveContact(const std::string& contactId);
    std::string getSrcId(const std::string& contactId);
    // The first contact with a name or address that starts with text.
    std::string findByDataLike(const std::string& text);
    // The first contact one of whose stored addresses equals the address
    // exactly (both in lower case); no pattern is made of it.
    std::string findByEmail(const std::string& email);
    // The network user id of the first contact whose DATA holds text.
    std::string findZorbelIdByDataLike(const std::string& text);
    // The key column's value of the first row of the program's own condition.
    std::string selectKeyColumn(int index, const std::string& condition);

    // Appends the network user ids (not empty) of the contacts of a query;
    // asserts for UNDISCOVERED.
    void selectByDiscovery(int query, std::vector<std::string>& zorbelIds);
    // Appends the contact ids of the contacts of any query.
    void selectContactIdsByDiscovery(int query, std::vector<std::string>& contactIds);

    // Stores the sharing status of the record's contact. True when the
    // statement succeeded.
    bool writeBuddyStatus(const TStatusEntryXML& status);
    // Reads the sharing status of the one contact of the program's own
    // condition; false (logged, record unchanged) when not exactly one matches.
    bool readBuddyStatus(const std::string& condition, TStatusEntryXML& status);
    bool readBuddyStatusById(const std::string& contactId, TStatusEntryXML& status);
    bool readBuddyStatusByZorbelId(const std::string& zorbelId, TStatusEntryXML& status);

    // Sets the contact's mail-client id.
    void setSrcId(const std::string& contactId, const std::string& srcId);
    // The live contacts that came from the mail client (those with a SrcID).
    int countFromMailClient();
    // Gives a contact without a name (one added by its address alone) the
    // name the service or the contact's peer told; a name the user or the
    // mail client gave stays. True when the name was written.
    bool nameIfUnnamed(const std::string& contactId, const std::string& firstName, const std::string& lastName);
    // Stores a copy of the contact under a new id from the id clock and
    // answers the id; "" when it could not be stored.
    std::string addContact(const TContact& contact);
    // Stores each contact so, in one transaction (joining the caller's), and
    // records the table's change once; ids gets the contacts' ids in order.
    // False when any could not be stored: the caller's transaction then
    // fails, and this call's own keeps nothing.
    bool addContacts(const std::vector<const TContact*>& contacts, std::vector<std::string>& ids);

    // The clock of new contact ids.
    static TIdClock& idClock();

private:
    // Raises the id clock above the highest id of this table that the clock
    // could have drawn, deleted rows too: a bulk add draws ids ahead of the
    // time, and after a restart the clock must not draw them again.
    void raiseIdClockAboveStored();
    // Column 0 of the first row of a one-column select; rows gets the count.
    std::string selectFirst(const std::string& column, const std::string& condition, int* rows = nullptr);
    void selectAll(const std::string& column, const std::string& condition, std::vector<std::string>& values);

    std::string _dbName;
};
