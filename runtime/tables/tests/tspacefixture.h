#pragma once
// A private data folder per test, a database manager keeping its files there,
// handed to the record mapping as the runtime's manager would be, and the
// space and access-request tables of one user declared in it.
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "tables/taccessrequesttable.h"
#include "tables/tspacetable.h"
#include "tdatabasefoldertest.h"

class SpaceStoreTest : public TDatabaseFolderTest
{
public:
    static constexpr const char* kUser = "u7";

protected:
    SpaceStoreTest() : TDatabaseFolderTest("tables") {}

    void declare() override
    {
        mgr->registerSchema(kUser, TObservedTable::UpdateTimeTable::schema());
        TAccessRequestTable::registerSchemas(*mgr, kUser);
        TSpaceTable::registerSchemas(*mgr, kUser);
        TAccessRequestTable::registerAdapters(kUser);
        TSpaceTable::registerAdapter(kUser);
    }
};
