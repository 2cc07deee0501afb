#include "common/truntimesettings.h"

#include "tdatafolderenvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(TRuntimeSettings, ValuesComeFromTheEnvironmentBeforeTheFile)
{
    testDataRoot(); // the private data folder of this test program
    std::filesystem::create_directories(std::filesystem::path(TRuntimeSettings::fileName()).parent_path());
    {
        std::ofstream file(TRuntimeSettings::fileName());
        file << "serviceUrl=http://file.example/service\r\nnoEquals\nempty=\n";
    }
    ::unsetenv("ZORBEL_TEST_SERVICE_URL");
    EXPECT_EQ("http://file.example/service", TRuntimeSettings::value("serviceUrl", "ZORBEL_TEST_SERVICE_URL"));
    EXPECT_EQ("", TRuntimeSettings::value("missing", nullptr));
    EXPECT_EQ("", TRuntimeSettings::value("empty", nullptr));

    ::setenv("ZORBEL_TEST_SERVICE_URL", "http://env.example/service", 1);
    EXPECT_EQ("http://env.example/service", TRuntimeSettings::value("serviceUrl", "ZORBEL_TEST_SERVICE_URL"));
    ::setenv("ZORBEL_TEST_SERVICE_URL", "", 1); // an empty variable does not count
    EXPECT_EQ("http://file.example/service", TRuntimeSettings::value("serviceUrl", "ZORBEL_TEST_SERVICE_URL"));
    ::unsetenv("ZORBEL_TEST_SERVICE_URL");
    std::filesystem::remove(TRuntimeSettings::fileName());
}

} // namespace
