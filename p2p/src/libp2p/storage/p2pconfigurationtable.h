#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "database/tdatabase_table.h"
#include "log/tloggerptr.h"

#include <string>

// "P2PConfiguration" of the database "cfg": named entries, of which the
// library uses "Default" to keep the local peer id across restarts. Used only
// while the library initialises, on that thread, so it has no lock.
class P2PConfigurationTable : public TDatabase::Table
{
public:
    // What reading the peer id found.
    enum class Lookup { Found, Absent, Failed };

    // Creates the table when missing.
    P2PConfigurationTable(TDatabaseMgr* dbMgr, const std::string& dbName);

    void create() override;

    // Found and the id set when "Default" holds a non-empty id; Absent when
    // it holds none (an empty text sets the id empty); Failed, id unchanged,
    // when the table could not be read, so that a stored id is not replaced
    // because of a passing failure.
    Lookup GetPeerId(P2PPeerId& peerId);
    // True when the id was written into the one "Default" entry.
    bool SetPeerId(const P2PPeerId& peerId);
    // Makes sure exactly one "Default" entry exists; after a failed query it
    // changes nothing.
    void EnsureDefaultEntry();

private:
    TMemoryCounter _counter;
};
