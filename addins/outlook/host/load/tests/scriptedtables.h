/*
 * Puts a recording, scriptable layer over another session: the session wraps each folder it hands
 * out, and the folder wraps its contents table. All layers share the session's script, call list
 * and column lists by reference, so the session object must outlive every folder and table
 * obtained from it. Fill the script before the code under test runs, as answers are used up while
 * calls arrive. Items, properties, row counts and column queries pass through unscripted.
 */
#pragma once
// The stand-in's session with its contents tables behind a script: each
// call of a scripted operation takes the script's next answer for it, 0
// passing the call on to the stand-in's table.
#include "platform/application.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {
namespace test {

// Keys "<Calendar|Contacts>.<operation>": SetColumns, Restrict, Sort, Wait,
// Status, Query.
using TableScript = std::map<std::string, std::deque<HResult>>;

class ScriptedTable : public ContentsTable
{
public:
    ScriptedTable(std::shared_ptr<ContentsTable> inner, std::string name, TableScript& script,
                  std::vector<std::string>& calls, std::vector<uint32_t>& columns)
        : _inner(std::move(inner)), _name(std::move(name)), _script(script), _calls(calls), _columns(columns)
    {
    }

    HResult GetRowCount(uint32_t& count) override { return _inner->GetRowCount(count); }
    HResult QueryColumns(std::vector<uint32_t>& tags) override { return _inner->QueryColumns(tags); }
    HResult SetColumns(const std::vector<uint32_t>& tags) override
    {
        // Noted before the answer is known, so a refused column set is recorded too.
        _columns = tags;
        return scripted("SetColumns", false, [&] { return _inner->SetColumns(tags); });
    }
    HResult Restrict() override { return scripted("Restrict", false, [&] { return _inner->Restrict(); }); }
    HResult SortTable(const std::vector<uint32_t>& keys) override
    {
        return scripted("Sort", true, [&] { return _inner->SortTable(keys); });
    }
    HResult WaitForCompletion(uint32_t ms, uint32_t& status) override
    {
        return scripted("Wait", true, [&] { return _inner->WaitForCompletion(ms, status); });
    }
    HResult GetStatus(uint32_t& status, uint32_t& type) override
    {
        return scripted("Status", true, [&] { return _inner->GetStatus(status, type); });
    }
    HResult SeekRow(int32_t row) override { return _inner->SeekRow(row); }
    HResult QueryRows(int32_t count, std::vector<Row>& rows) override
    {
        // A scripted answer skips the inner table, so the caller's rows are cleared here;
        // otherwise rows of the previous read would remain after a busy or failed one.
        rows.clear();
        return scripted("Query", true, [&] { return _inner->QueryRows(count, rows); });
    }

private:
    template <class Call>
    HResult scripted(const std::string& operation, bool logged, Call call)
    {
        // A key that isn't in the script gets an empty queue here, which passes the call on.
        auto& answers = _script[_name + "." + operation];
        HResult result = S_OK_RESULT;
        if (!answers.empty()) {
            result = answers.front();
            answers.pop_front();
        }
        // A non-zero answer stops short of the inner table, so its row position stays put and a
        // read repeated after busy loses nothing. For {0, BUSY} the first call goes through, the
        // second returns busy and the third, with the queue empty, goes through again.
        if (result == S_OK_RESULT)
            result = call();
        // The final result is logged, so a busy answer of the inner table itself reads as busy as
        // well.
        if (logged)
            _calls.push_back(_name + "." + operation + ":" + word(result));
        return result;
    }
    static std::string word(HResult result)
    {
        // Any other result, a positive one included, counts as fail.
        return result == S_OK_RESULT ? "ok" : result == MAPI_E_BUSY_RESULT ? "busy" : "fail";
    }

    std::shared_ptr<ContentsTable> _inner;
    std::string _name;
    TableScript& _script;
    std::vector<std::string>& _calls;
    std::vector<uint32_t>& _columns;
};

class ScriptedFolder : public MailFolder
{
public:
    ScriptedFolder(std::shared_ptr<MailFolder> inner, TableScript& script, std::vector<std::string>& calls,
                   std::vector<uint32_t>& columns)
        : _inner(std::move(inner)), _script(script), _calls(calls), _columns(columns)
    {
    }
    int FolderNumber() const override { return _inner->FolderNumber(); }
    std::shared_ptr<ContentsTable> GetContentsTable() override
    {
        // Whatever isn't the calendar is scripted and logged as Contacts.
        const char* name = FolderNumber() == Calendar ? "Calendar" : "Contacts";
        // Each call makes a new wrapper, but a queue belongs to its key: a second table of the
        // same folder goes on where the first one stopped.
        return std::make_shared<ScriptedTable>(_inner->GetContentsTable(), name, _script, _calls, _columns);
    }
    std::shared_ptr<ItemCollection> Items() override { return _inner->Items(); }
    PropertyObject& Properties() override { return _inner->Properties(); }

private:
    std::shared_ptr<MailFolder> _inner;
    TableScript& _script;
    std::vector<std::string>& _calls;
    std::vector<uint32_t>& _columns;
};

// Sort, Wait, Status and Query calls are logged as
// "<table>.<operation>:<ok|busy|fail>"; each table's last column set is kept.
class ScriptedSession : public Session
{
public:
    explicit ScriptedSession(Session& inner) : _inner(inner) {}

    HResult Logon() override { return _inner.Logon(); }
    bool Offline() override { return _inner.Offline(); }
    HResult GetDefaultFolder(int number, std::shared_ptr<MailFolder>& folder) override
    {
        std::shared_ptr<MailFolder> inner;
        const HResult result = _inner.GetDefaultFolder(number, inner);
        // The caller's pointer is left alone when the inner session gives no folder; the result is
        // passed back either way.
        if (inner)
            folder = std::make_shared<ScriptedFolder>(inner, script, calls,
                                                      number == MailFolder::Calendar ? calendarColumns
                                                                                     : contactsColumns);
        return result;
    }
    std::shared_ptr<MailItem> GetItemFromID(const std::string& entryId) override
    {
        return _inner.GetItemFromID(entryId);
    }

    TableScript script;
    std::vector<std::string> calls;
    std::vector<uint32_t> calendarColumns, contactsColumns;

private:
    Session& _inner;
};

}
}
