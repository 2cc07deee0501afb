/*
 * Keeps the local peer id in one named row, "Default", of a small configuration table. GetPeerId
 * and SetPeerId both run EnsureDefaultEntry first, so they normally read or update a single
 * existing row.
 */
#include "storage/p2pconfigurationtable.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabaseinstance.h"

namespace {
const char* const kTable = "P2PConfiguration";
const char* const kDefaultCondition = "ConfigName='Default'";
}

P2PConfigurationTable::P2PConfigurationTable(TDatabaseMgr* dbMgr, const std::string& dbName)
    : TDatabase::Table(dbMgr, dbName, kTable), _counter("P2PConfigurationTable")
{
    _logger = getLogger("Zorbel.P2P.StorageLayer.P2PConfigurationTable");
    createIfMissing();
    LOG4CXX_INFO(_logger, "Requested P2PConfigurationTable");
}

void P2PConfigurationTable::create()
{
    createRaw("ConfigId INTEGER  PRIMARY KEY  AUTOINCREMENT ,ConfigName TEXT  UNIQUE ,PeerId TEXT ");
}

void P2PConfigurationTable::EnsureDefaultEntry()
{
    TDatabase::ResultSet result(driverConfig());
    // A failed query ends here because the row may well exist: the INSERT OR REPLACE below would
    // then swap it for a fresh one and lose the stored peer id.
    if (selectWhere(result, "ConfigName", kDefaultCondition) != 0) {
        LOG4CXX_ERROR(_logger, "Unable to query config database");
        return;
    }
    const int rows = result.rowCount();
    if (rows == 1)
        return;
    if (rows > 1) {
        LOG4CXX_ERROR(_logger, "More than one default configuration entry in the database, deleting all entries");
        if (deleteWhere(kDefaultCondition) != 0) {
            LOG4CXX_FATAL(_logger, "Unable to clean the configuration database, database is corrupted");
            return;
        }
    }
    int changed = 0;
    // Only ConfigName is given, so PeerId is NULL in the new row and GetPeerId answers Absent
    // until SetPeerId has written an id.
    if (instance()->execute(changed, " INSERT OR REPLACE INTO P2PConfiguration(ConfigName) VALUES ('Default');") != 0)
        LOG4CXX_ERROR(_logger, "Unable to create default config");
}

P2PConfigurationTable::Lookup P2PConfigurationTable::GetPeerId(P2PPeerId& peerId)
{
    EnsureDefaultEntry();
    TDatabase::ResultSet result(driverConfig());
    if (selectWhere(result, "ConfigId,ConfigName,PeerId", kDefaultCondition) != 0) {
        LOG4CXX_ERROR(_logger, "Unable to retrieve data from database, WHERE" << kDefaultCondition);
        return Lookup::Failed;
    }
    if (result.rowCount() == 0)
        return Lookup::Absent;
    // Column 2 is PeerId in the select list above. It is null for an entry that never got an id,
    // and the caller's id then stays as it was.
    const char* stored = result.getEntry(2);
    if (!stored)
        return Lookup::Absent;
    peerId.FromString(stored);
    return peerId.IsUnknownId() ? Lookup::Absent : Lookup::Found;
}

bool P2PConfigurationTable::SetPeerId(const P2PPeerId& peerId)
{
    EnsureDefaultEntry();
    // Success means the entry was written: an update that met no row (the
    // entry could not be made) is a failure.
    int changed = 0;
    const int code = instance()->execute(
        changed, updateColumnText(getName(), kDefaultCondition, "PeerId", TDatabase::quote(peerId.ToString())));
    return code == 0 && changed == 1;
}
