#include "instancehandover.h"
#include "navigationpolicy.h"
#include "shellcommandline.h"
#include "singleinstanceguard.h"
#include "ttempfolder.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

TEST(ShellCommandLine, TheWholeLineIsComparedWithEachSwitch)
{
    struct Row
    {
        std::vector<std::string> arguments;
        bool headless;
        bool systray;
        bool init;
    };
    const Row rows[] = {
        {{}, false, false, false},
        {{"/systray"}, false, true, false},
        {{"/SYSTRAY"}, false, true, false},
        {{"/Init"}, false, false, true},
        {{"/systray", "/init"}, false, false, false},
        {{"/show"}, false, false, false},
        {{"--headless"}, true, false, false},
        {{"--headless", "/init"}, true, false, true},
        {{"/systrayx"}, false, false, false},
    };
    for (const Row& row : rows) {
        const ShellCommandLine line(row.arguments);
        EXPECT_EQ(line.headless(), row.headless) << line.line();
        EXPECT_EQ(line.systray(), row.systray) << line.line();
        EXPECT_EQ(line.init(), row.init) << line.line();
    }
}

TEST(NavigationPolicy, OnlyTheLocalPagesStayInside)
{
    const std::string base = "http://localhost:9050/TFile1/";
    struct Row
    {
        const char* address;
        NavigationPolicy::Decision decision;
    };
    const Row rows[] = {
        {"http://localhost:9050/TFile1/index.htm?session=1", NavigationPolicy::Inside},
        {"HTTP://LOCALHOST:9050/x", NavigationPolicy::Inside},
        {"http://localhost:9051/TFile1/index.htm", NavigationPolicy::DefaultBrowser},
        {"http://localhost/TFile1/index.htm", NavigationPolicy::DefaultBrowser},
        {"https://localhost:9050/", NavigationPolicy::DefaultBrowser},
        {"https://example.com/help", NavigationPolicy::DefaultBrowser},
        {"http://localhost:9050@evil.example/", NavigationPolicy::Nowhere},
        {"http://evil.example\\@localhost:9050/", NavigationPolicy::DefaultBrowser},
        {"file:///etc/passwd", NavigationPolicy::Nowhere},
        {"javascript:alert(1)", NavigationPolicy::Nowhere},
        {"mailto:ann@example.com", NavigationPolicy::Nowhere},
        {"about:blank", NavigationPolicy::Nowhere},
        {"", NavigationPolicy::Nowhere},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NavigationPolicy::decide(row.address, base), row.decision) << row.address;
}

TEST(SingleInstance, ASecondStartHandsOverToTheFirst)
{
    const std::string folder = makeTempFolder();
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    {
        EXPECT_FALSE(InstanceHandover::requestOpen()) << "nobody runs";
        SingleInstanceGuard first("Global\\" + std::string(SingleInstanceGuard::kProgramName));
        ASSERT_TRUE(first.holds());
        EXPECT_FALSE(first.isAlreadyRunning());
        std::atomic<int> opened{0};
        InstanceHandover handover([&] { ++opened; });
        ASSERT_TRUE(handover.serving());

        SingleInstanceGuard second(SingleInstanceGuard::kProgramName);
        EXPECT_TRUE(second.isAlreadyRunning());
        EXPECT_TRUE(InstanceHandover::requestOpen());
        EXPECT_TRUE(waitUntil([&] { return opened == 1; }));
        EXPECT_TRUE(InstanceHandover::requestOpen());
        EXPECT_TRUE(waitUntil([&] { return opened == 2; }));
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    removeFolder(folder);
}
