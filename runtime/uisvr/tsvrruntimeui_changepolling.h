#pragma once
// Change polling: the pages ask which rows of the tables they show changed
// after the mark of their previous answer.
#include "uisvr/tsvrruntimeui.h"

#include "base/ttimestamp.h"
#include "database/tdatabase.h"
#include "database/txmldbchanges.h"
#include "xml/tjsondata.h"
#include "xml/tserialxml.h"
#include "xml/tstatefield.h"
#include "xml/ttimestring.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TLock;

// "/Session/*/JSONPing": one change list per named table that changed after
// the mark, the account's task state, the add-in link state and the next
// mark, as JSON. A table name other than the six below, or a filter that
// does not check, answers 400.
class TSvrRuntimeUI::JSONPing : public TIfCommand::Verb
{
public:
    class PingSupportBase;
    template <class T>
    class PingSupport;
    template <class T, class Q, class F>
    class FilteredPing;
    class ContactPingSupport;
    class GroupsPingSupport;
    class SpacePingSupport;
    class PingFmt;

    JSONPing();
    ~JSONPing() override;
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

    // The next mark of a ping that read its tables at now: one millisecond
    // earlier, so that rows stamped in the same millisecond after the read
    // are reported next time (a row may come twice, never not at all).
    static TTimestamp nextMark(const TTimestamp& now);

private:
    struct Asked;
    struct TableRead;
    // The session's user, the marks and each named table with its filter's
    // condition into asked; another status than StatusSuccess, with a WARN,
    // when the request does not check.
    int checkRequest(Noun* noun, TRequest& request, Asked& asked) const;
    // The lock the asked tables' writers hold (the first one named); null for none.
    static TLock* lockOf(const Asked& asked);
    // The tables changed after the mark, their lists read already where
    // readBeside reads them.
    std::vector<TableRead> readTables(const Asked& asked, TLock* lock) const;
    // The answer's JSON, the lists not read yet written straight into it.
    void writeAnswer(const Asked& asked, std::vector<TableRead>& reads, TResponse& response) const;
    // Reads the lists of the tables that read alone on the reading
    // connection beside the others, where it can; the lists read are in
    // their entries' text.
    void readBeside(const std::string& userId, const TTimestamp& since, std::vector<TableRead>& reads) const;

    std::map<std::string, std::unique_ptr<PingSupportBase>> _supportedTables;
};

// What the ping knows of one table.
class TSvrRuntimeUI::JSONPing::PingSupportBase
{
public:
    virtual ~PingSupportBase() = default;
    // The change list since the mark under the condition; null when the
    // table did not change after it.
    virtual std::unique_ptr<TSerialXML::Branch> getChanges(const std::string& userId, const TTimestamp& since,
                                                           const TDatabase::Condition& condition) = 0;
    // Appends the JSON of that list to out; false, with nothing appended,
    // where it is null.
    virtual bool writeChanges(const std::string& userId, const TTimestamp& since,
                              const TDatabase::Condition& condition, std::string& out);
    // The condition of the table's filter record below path in the request;
    // false, with the reason, when the filter does not check. No filter: the
    // table's own default.
    virtual bool getCondition(TXMLDoc& request, const std::string& path, TDatabase::Condition& condition,
                              std::string& error);
    // The observed table the changes come from.
    virtual const std::string& tableName() const = 0;
    // The lock the table's writers hold, under which its rows and its last
    // change time are read; null for none. The XML ping picks it the same way.
    TLock* writeLock() const;
    // Whether the list comes from the table's own rows alone, nothing read
    // through the main connection, so that writeChangesReading can write it.
    virtual bool readsAlone() const { return false; }
    // As writeChanges, every read on the database's reading connection (or
    // its second one beside it, in parts). Only where readsAlone.
    virtual bool writeChangesReading(const std::string& userId, const TTimestamp& since,
                                     const TDatabase::Condition& condition, std::string& out);
    // As writeChanges, from the start of time once every transaction of the
    // main connection open at the ping's start has ended (readBeside): the
    // rows may be read in parts beside each other on the third and fourth
    // reading connections. writeChanges here.
    virtual bool writeChangesQuiet(const std::string& userId, const TTimestamp& since,
                                   const TDatabase::Condition& condition, std::string& out);

    // The size of the table's last list from the start of time (whichever
    // user asked): the next one takes about as much room, made at once.
    std::atomic<size_t> fromStartSize{0};

protected:
    // The size of the table's last list head: the room left for the next
    // one before its entries (TSerialXMLDbChanges::writeJSON).
    std::atomic<size_t> _headSize{0};
};

// The answer: {"PingResults":[...],"State":..,"Wexmar":..,"Timestamp":..}.
class TSvrRuntimeUI::JSONPing::PingFmt : public TSerialXML::Branch
{
public:
    PingFmt() : Branch("", nullptr) {}
    TSerialXML::List<TJSONData> pingResults{"PingResults", "PingResult", this};
    TStateField state{this};
    TSerialXML::String wexmar{"Wexmar", this};
    TTimeString timestamp{"Timestamp", this, TTimestamp::MILLISECONDS};

    // The same JSON as toJSON gives, written straight into out as the
    // results come: open, then each result (write appends its JSON, or
    // answers false to leave it out), then close with the other fields.
    // pingResults stays empty.
    void openJSON(std::string& out);
    bool writeResult(std::string& out, const std::function<bool(std::string&)>& write);
    void closeJSON(std::string& out) const;

private:
    size_t _written = 0;
};

// "/Session/*/<table>/Ping": the changed and deleted records of one table
// since the request's mark (whole seconds), as the document "Updates".
class TSvrRuntimeUI::PingPost : public TIfCommand::Verb
{
public:
    class TableChanges;

    // condition: the program's own.
    PingPost(const std::string& tableName, const std::string& recordTag, const std::string& condition);
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

private:
    std::string _tableName;
    std::string _recordTag;
    TDatabase::Condition _condition;
};

// An "Update" holding the record, or "Action" "Delete" with the "Key".
class TSvrRuntimeUI::PingPost::TableChanges : public TXMLDbChanges
{
public:
    TableChanges(const std::string& userId, const std::string& tableName, const std::string& recordTag);
    ~TableChanges();

protected:
    std::shared_ptr<TXMLDoc> makeUpdate(TXMLDoc& record) override;
    std::shared_ptr<TXMLDoc> makeDelete(const std::string& key, TXMLDoc& record) override;
};
