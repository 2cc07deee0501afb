#include "tdatafolderenvironment.h"

#include "platform/tappdatafolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace {
std::string makeRoot()
{
    // A death test's child, started anew, works in its parent's folder: it
    // ends without tearing down, and the parent removes the folder.
    const char* inherited = std::getenv(TAppDataFolder::kRootVariable);
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() && inherited && *inherited)
        return inherited;
    char pattern[] = "/tmp/zorbel-data-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    std::string root = made ? made : "";
    // Set before any code asks for the product folder, which is kept for the process.
    ::setenv(TAppDataFolder::kRootVariable, root.c_str(), 1);
    return root;
}

int removeOne(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

class DataFolderEnvironment : public ::testing::Environment
{
public:
    // Made here, not at load time, so that listing the tests leaves nothing.
    void SetUp() override { testDataRoot(); }
    void TearDown() override
    {
        if (!testDataRoot().empty())
            ::nftw(testDataRoot().c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new DataFolderEnvironment);
}

const std::string& testDataRoot()
{
    static const std::string root = makeRoot();
    return root;
}
