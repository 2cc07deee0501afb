#pragma once
// A private data folder per test, a database manager keeping its files there,
// handed to the record mapping as the runtime's manager would be, and the
// space and access-request tables of one user declared in it.
#include "database/tdatabasemgr.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "tables/taccessrequesttable.h"
#include "tables/tspacetable.h"
#include "tdatafolderenvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

class SpaceStoreTest : public ::testing::Test
{
public:
    static constexpr const char* kUser = "u7";

protected:

    void SetUp() override
    {
        ASSERT_FALSE(testDataRoot().empty());
        char pattern[] = "/tmp/zorbel-tables-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        mgr = std::make_unique<TDatabaseMgr>(root + "/tdata");
        TXMLDbAdapter::getRegistry().setDbMgr(mgr.get());
        mgr->registerSchema(kUser, TObservedTable::UpdateTimeTable::schema());
        TAccessRequestTable::registerSchemas(*mgr, kUser);
        TSpaceTable::registerSchemas(*mgr, kUser);
        TAccessRequestTable::registerAdapters(kUser);
        TSpaceTable::registerAdapter(kUser);
    }

    void TearDown() override
    {
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        mgr.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string root;
    std::unique_ptr<TDatabaseMgr> mgr;
};
