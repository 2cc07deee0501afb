#pragma once
// A private data folder per test and a database manager keeping its files in
// its "tdata" folder, handed to the record mapping as the runtime's manager
// would be. Header only, so that the support library itself needs nothing of
// the database area; programs that include it link that area anyway.
#include "database/tdatabasemgr.h"
#include "database/txmldbadapter.h"
#include "tdatafolderenvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

class TDatabaseFolderTest : public ::testing::Test
{
protected:
    // The folder is "/tmp/zorbel-<area>-XXXXXX".
    explicit TDatabaseFolderTest(const std::string& area) : _pattern("/tmp/zorbel-" + area + "-XXXXXX") {}

    void SetUp() override
    {
        // The product folder (and so the default data directory) is private too.
        ASSERT_FALSE(testDataRoot().empty());
        ASSERT_NE(mkdtemp(&_pattern[0]), nullptr);
        root = _pattern;
        openManager();
        declare();
    }

    void TearDown() override
    {
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        mgr.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The tables of the test, declared in each new manager.
    virtual void declare() {}

    // Closes the databases and opens the folder with a new manager, as a
    // restart would.
    void reopen()
    {
        openManager();
        declare();
    }

    void openManager()
    {
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        mgr.reset();
        mgr = std::make_unique<TDatabaseMgr>(root + "/tdata");
        TXMLDbAdapter::getRegistry().setDbMgr(mgr.get());
    }

    std::string root;
    std::unique_ptr<TDatabaseMgr> mgr;

private:
    std::string _pattern;
};
