#pragma once
// A user's database in a private data folder, with the tables of this area
// registered the way the user context registers them.
#include "database/tdatabase_resultset.h"
#include "database/tdatabaseinstance.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "tables/tgroupinfotable.h"
#include "tables/tgroupmembertable.h"
#include "tdatabasefoldertest.h"

#include <memory>
#include <string>

class UserDatabaseTest : public TDatabaseFolderTest
{
protected:
    const std::string db = "user7";

    UserDatabaseTest() : TDatabaseFolderTest("tables") {}

    void declare() override
    {
        // The contacts table first, the change log second.
        mgr->registerSchema(db, TContactTable::schema());
        mgr->registerSchema(db, TObservedTable::UpdateTimeTable::schema());
        mgr->registerSchema(db, TFreeBusyTable::schema());
        mgr->registerSchema(db, TGroupInfoTable::schema());
        mgr->registerSchema(db, TGroupMemberTable::schema());
        TXMLDbAdapter::getRegistry().registerAdapter(db, std::make_shared<TContactTable::TContactDbAdapter>(db));
    }

    // Column 0 of a raw select over all rows, deleted ones included; "NULL"
    // for a NULL value, "" when no row comes back.
    std::string raw(const std::string& statement)
    {
        auto instance = mgr->getInstance(db);
        TDatabase::ResultSet result(instance->driverConfig());
        instance->select(result, statement);
        if (result.rowCount() == 0)
            return "";
        const char* entry = result.getEntry(0);
        return entry ? entry : "NULL";
    }
};
