#pragma once
// The access requests of one user: those received ("IncomingRequests") and
// those sent ("OutgoingRequests"), one row per contact, both observed so the
// pages can poll them. Only the incoming table keeps whether the user has
// seen a request.
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "database/txmldbentries.h"
#include "database/txmldbentry.h"

#include <string>

class TAccessRequestTable : public TObservedTable
{
public:
    // ContactID (key), ZorbelID, From's and To's e-mail, first and last
    // name, the request's time, level and message, the response's time,
    // level and message, and for incoming requests UserViewed.
    class Schema : public TObservedTable::ObservedSchema
    {
    public:
        explicit Schema(int kind);
    };

    // Maps "Request" records onto the table of a kind, column by column.
    class XMLAdapter : public TXMLDbAdapter
    {
    public:
        XMLAdapter(const std::string& userId, int kind);

        void readRow(TXMLDoc& doc, const std::string& recordPath, const TDatabase::SelectList& list,
                     TDatabase::ResultSet& result) override;
        bool collectValues(TXMLDoc& doc, const std::string& recordPath, TDatabase::ValueList& values) override;

    private:
        int _kind;
    };

    // The request exchanged with one contact.
    class DbEntry : public TXMLDbEntry
    {
    public:
        DbEntry(const std::string& userId, int kind, const std::string& contactId);
    };

    // Every live request with a contact id, listed under the table's name,
    // written in merge mode.
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& userId, int kind);
    };

    TAccessRequestTable(const std::string& userId, int kind);

    // "IncomingRequests" (0), "OutgoingRequests" (1); asserts for others.
    static std::string tableName(int kind);
    static const Schema& schema(int kind);
    // Declares both tables of a user, incoming first.
    static void registerSchemas(TDatabaseMgr& dbMgr, const std::string& userId);
    // Registers the user's adapter of each kind; after registerSchemas.
    static void registerAdapters(const std::string& userId);

    // Marks the request of the contact seen; with an empty id every unseen
    // one. 0 on success, else the engine's code.
    int markViewed(const std::string& contactId);
    // The live incoming requests not yet seen; 0 when the select fails.
    // Asserts on the outgoing table.
    int countUnviewed();

    int getKind() const { return _type; }

private:
    int _type;
};
