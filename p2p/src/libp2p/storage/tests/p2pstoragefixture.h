#pragma once
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_table.h"
#include "database/tdatabaseinstance.h"
#include "tdatabasefoldertest.h"
#include "tlogcapture.h"

#include <string>
#include <vector>

// A private data folder with a database manager, and plain looks at the
// files the storage classes write.
class P2PStorageTest : public TDatabaseFolderTest
{
protected:
    static constexpr const char* kPeerDb = "0123456789abcdef0123456789abcdef";

    P2PStorageTest() : TDatabaseFolderTest("p2pstorage") {}

    // The CREATE text SQLite keeps for a table, index or view ("" when none).
    std::string createdAs(const std::string& db, const std::string& name)
    {
        return firstColumn(db, "sqlite_master", "sql", "name=" + TDatabase::quote(name));
    }

    // Each row's columns joined by "|", NULL written as "NULL", in key order.
    std::vector<std::string> rows(const std::string& db, const std::string& table, const std::string& columns,
                                  const std::string& condition = "1=1")
    {
        TDatabase::Table access(mgr.get(), db, table);
        TDatabase::ResultSet result(access.driverConfig());
        std::vector<std::string> found;
        if (access.selectWhere(result, columns, condition + " ORDER BY 1") != 0)
            return {"select failed"};
        const int count = result.rowCount();
        for (int i = 0; i < count; ++i) {
            if (i)
                result.nextRow();
            std::string row;
            for (int c = 0; c < result.columnCount(); ++c) {
                const char* entry = result.getEntry(c);
                row += (c ? "|" : "") + std::string(entry ? entry : "NULL");
            }
            found.push_back(row);
        }
        return found;
    }

    void execute(const std::string& db, const std::string& statement)
    {
        int changed = 0;
        ASSERT_EQ(mgr->getInstance(db)->execute(changed, statement), 0) << statement;
    }

private:
    std::string firstColumn(const std::string& db, const std::string& table, const std::string& column,
                            const std::string& condition)
    {
        std::vector<std::string> found = rows(db, table, column, condition);
        return found.empty() ? "" : found.front();
    }
};

// Every statement the data store runs while it lives.
class StatementLog : public TLogCapture
{
public:
    StatementLog() : TLogCapture("Zorbel.RT.DB") {}
    bool ranCreate() const { return contains("CREATE"); }
};
