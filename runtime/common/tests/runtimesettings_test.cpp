#include "common/truntimesettings.h"

#include "tdatafolderenvironment.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void writeFile(const std::string& text)
{
    testDataRoot();
    std::filesystem::create_directories(std::filesystem::path(TRuntimeSettings::fileName()).parent_path());
    std::ofstream(TRuntimeSettings::fileName()) << text;
}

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

// Lines as a user writes them by hand.
TEST(TRuntimeSettings, NamesAndValuesAreTrimmedAndCommentsSkipped)
{
    writeFile("  serviceUrl = https://service.example/service  \r\n"
              "# mailClient=/commented/out\n"
              "\tmailClientArguments =\trun  box.xml \n"
              "p2pListenPort=7012\n"
              "p2pListenPort = 7013\n");
    EXPECT_EQ("https://service.example/service", TRuntimeSettings::value("serviceUrl", nullptr));
    EXPECT_EQ("", TRuntimeSettings::value("mailClient", nullptr));
    EXPECT_EQ("run  box.xml", TRuntimeSettings::value("mailClientArguments", nullptr));
    EXPECT_EQ("7013", TRuntimeSettings::value("p2pListenPort", nullptr)) << "a later line wins";
    std::filesystem::remove(TRuntimeSettings::fileName());
}

TEST(TRuntimeSettings, AServiceAddressIsAnAbsoluteHttpOrHttpsAddress)
{
    const struct
    {
        const char* text;
        bool taken;
    } cases[] = {
        {"https://service.example/service", true},
        {"http://127.0.0.1:8443/service", true},
        {"HTTPS://Service.Example", true},
        {"not a url", false},
        {"service.example/service", false},
        {"ftp://service.example/service", false},
        {"https://", false},
        {"https:///service", false},
        {"https://service.example/a service", false},
        {"http", false},
        {"javascript://x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.taken, TRuntimeSettings::isServiceAddress(c.text)) << c.text;
        writeFile(std::string("serviceSecureUrl=") + c.text + "\n");
        EXPECT_EQ(c.taken ? c.text : "", TRuntimeSettings::value("serviceSecureUrl", nullptr)) << c.text;
        ::setenv("ZORBEL_TEST_SERVICE_URL", c.text, 1);
        EXPECT_EQ(c.taken ? c.text : "", TRuntimeSettings::value("serviceUrl", "ZORBEL_TEST_SERVICE_URL")) << c.text;
    }
    ::unsetenv("ZORBEL_TEST_SERVICE_URL");
    // Other settings are taken as written.
    writeFile("mailClient=not a url\n");
    EXPECT_EQ("not a url", TRuntimeSettings::value("mailClient", nullptr));
    std::filesystem::remove(TRuntimeSettings::fileName());
}

// What the program will not use is told once at start, with where it stands.
TEST(TRuntimeSettings, TheCheckWarnsOfUnusableLinesAndRefusesABadServiceAddress)
{
    writeFile("portOffset=0\n"
              "\n"
              "serviceUrl not a url\n"
              "servceUrl=https://typo.example/service\n"
              "# a comment\n"
              "serviceUrl=not a url\n"
              "serviceSecureUrl = https://service.example/service\n");
    const std::string file = TRuntimeSettings::fileName();
    ::unsetenv("ZORBEL_SERVICE_URL");
    ::unsetenv("ZORBEL_SERVICE_SECURE_URL");
    {
        TLogCapture log("Zorbel.RT.SETTINGS");
        TRuntimeSettings::check();
        EXPECT_TRUE(log.contains(file + ":3: no \"=\" in the line", "WARN")) << log.all();
        EXPECT_TRUE(log.contains(file + ":4: \"servceUrl\" is no setting of Zorbel", "WARN")) << log.all();
        EXPECT_TRUE(log.contains("serviceUrl in " + file + " is not an absolute http or https address", "ERROR"))
            << log.all();
        EXPECT_FALSE(log.contains("serviceSecureUrl")) << log.all();
        EXPECT_FALSE(log.contains("not a url")) << "the value is not repeated: " << log.all();
        EXPECT_EQ(3u, log.lines().size()) << log.all();
    }
    EXPECT_EQ("", TRuntimeSettings::value("serviceUrl", "ZORBEL_SERVICE_URL"));
    // The variable wins, and is named.
    ::setenv("ZORBEL_SERVICE_SECURE_URL", "service.example", 1);
    {
        TLogCapture log("Zorbel.RT.SETTINGS");
        TRuntimeSettings::check();
        EXPECT_TRUE(log.contains("ZORBEL_SERVICE_SECURE_URL is not an absolute http or https address", "ERROR"))
            << log.all();
    }
    ::unsetenv("ZORBEL_SERVICE_SECURE_URL");
    // A good file says nothing.
    writeFile("serviceUrl=https://service.example/service\nserviceSecureUrl=https://service.example/service\n");
    {
        TLogCapture log("Zorbel.RT.SETTINGS");
        TRuntimeSettings::check();
        EXPECT_TRUE(log.lines().empty()) << log.all();
    }
    std::filesystem::remove(TRuntimeSettings::fileName());
}

// A count is a whole number in its range; anything else set is named once,
// with where it came from, and the default is used.
TEST(TRuntimeSettings, ACountOutsideItsRangeIsNamedInOneWarningAndTheDefaultUsed)
{
    struct Case
    {
        const char* text;
        std::size_t expected;
        bool warned;
    };
    const Case cases[] = {
        {nullptr, 64, false},  {"", 64, false},     {"200", 200, false}, {"1", 1, false},
        {"999", 999, false},   {"0", 64, true},     {"-3", 64, true},    {"x", 64, true},
        {"4 5", 64, true},     {"12ab", 64, true},  {"1000", 64, true},  {"99999999999999999999999", 64, true},
        {"+7", 64, true},      {"0x10", 64, true},
    };
    const char* const variable = "ZORBEL_TEST_COUNT";
    for (const bool inFile : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(inFile ? "file: " : "variable: ") + (c.text ? c.text : "unset"));
            ::unsetenv(variable);
            writeFile(inFile && c.text ? std::string("testCount=") + c.text + "\n" : std::string());
            if (!inFile && c.text)
                ::setenv(variable, c.text, 1);
            TLogCapture log("Zorbel.RT.SETTINGS");
            EXPECT_EQ(c.expected, TRuntimeSettings::count("testCount", variable, 64, 999));
            if (!c.warned) {
                EXPECT_TRUE(log.lines().empty()) << log.all();
                continue;
            }
            ASSERT_EQ(1u, log.lines().size()) << log.all();
            EXPECT_EQ("testCount \"" + std::string(c.text) + "\" (" + (inFile ? TRuntimeSettings::fileName() : variable) +
                          ") is not a whole number from 1 to 999; the default 64 is used",
                      log.texts()[0]);
            EXPECT_EQ("WARN", log.lines()[0].level);
        }
    }
    ::unsetenv(variable);
    std::filesystem::remove(TRuntimeSettings::fileName());
}

} // namespace
