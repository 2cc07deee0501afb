#pragma once
#include "database/tdatabasemgr.h"
#include "tdatafolderenvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A private data directory per test and a manager that keeps its databases
// there.
class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The product folder (and so the default data directory) is private too.
        ASSERT_FALSE(testDataRoot().empty());
        char pattern[] = "/tmp/zorbel-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        dataDir = root + "/nested/tdata";
        mgr = std::make_unique<TDatabaseMgr>(dataDir);
    }

    void TearDown() override
    {
        mgr.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string root;
    std::string dataDir;
    std::unique_ptr<TDatabaseMgr> mgr;
};

// One shared instance of a schema class, as the tables' own schema() gives.
template <class Schema>
const Schema& schemaOf()
{
    static Schema schema;
    return schema;
}
