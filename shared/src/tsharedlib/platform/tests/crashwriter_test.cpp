#include "platform/tcrashwriter.h"

#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// In a child: the writer set to the folder, then called; its exit code says
// whether it wrote (the writer's own) or declined (3).
void crashInto(const std::string& folder)
{
    TCrashWriter::setFolder(folder);
    _exit(TCrashWriter::write(SIGSEGV, "planted") == 0 ? 3 : 4);
}

using CrashWriterDeathTest = ::testing::Test;

TEST_F(CrashWriterDeathTest, WritesItsReportIntoAFolderOfTheUsersOwn)
{
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    // A report left by an earlier crash is replaced.
    writeFile(folder + "/ERRORLOG.TXT", std::string(10000, 'x'));
    EXPECT_EXIT(crashInto(folder), ::testing::ExitedWithCode(TCrashWriter::kExitCode), "");
    const std::string report = readAll(folder + "/ERRORLOG.TXT");
    EXPECT_EQ(0u, report.find("Zorbel fatal error\nfailure: SIGSEGV\nwhat: planted\n")) << report;
    EXPECT_EQ(std::string::npos, report.find("xxx"));
    removeFolder(folder);
}

// What another user may have planted where the report goes (needsRoot: it
// belongs to another user, which only root can make).
struct Plant
{
    const char* name;
    // Plants in the temporary folder; answers the crash folder to give the writer.
    std::function<std::string(const std::string&)> plant;
    bool needsRoot;
};
const Plant kPlants[] = {
    {"the report a link to another user's file",
     [](const std::string& f) {
         writeFile(f + "/victim", "victim");
         if (::geteuid() == 0 && ::chown((f + "/victim").c_str(), 54321, 54321) != 0)
             ADD_FAILURE() << "chown";
         ::mkdir((f + "/Crash").c_str(), 0700);
         ::symlink((f + "/victim").c_str(), (f + "/Crash/ERRORLOG.TXT").c_str());
         return f + "/Crash";
     },
     false},
    {"the report a dangling link",
     [](const std::string& f) {
         ::mkdir((f + "/Crash").c_str(), 0700);
         ::symlink((f + "/victim").c_str(), (f + "/Crash/ERRORLOG.TXT").c_str());
         return f + "/Crash";
     },
     false},
    {"the report a hard link to another user's file",
     [](const std::string& f) {
         writeFile(f + "/victim", "victim");
         if (::chown((f + "/victim").c_str(), 54321, 54321) != 0)
             ADD_FAILURE() << "chown";
         ::mkdir((f + "/Crash").c_str(), 0700);
         ::link((f + "/victim").c_str(), (f + "/Crash/ERRORLOG.TXT").c_str());
         return f + "/Crash";
     },
     true},
    {"the crash folder a link",
     [](const std::string& f) {
         ::mkdir((f + "/elsewhere").c_str(), 0700);
         ::symlink((f + "/elsewhere").c_str(), (f + "/Crash").c_str());
         return f + "/Crash";
     },
     false},
    {"the crash folder writable by others",
     [](const std::string& f) {
         ::mkdir((f + "/Crash").c_str(), 0700);
         ::chmod((f + "/Crash").c_str(), 01777);
         return f + "/Crash";
     },
     false},
    {"the crash folder another user's",
     [](const std::string& f) {
         ::mkdir((f + "/Crash").c_str(), 0700);
         if (::chown((f + "/Crash").c_str(), 54321, 54321) != 0)
             ADD_FAILURE() << "chown";
         return f + "/Crash";
     },
     true},
};

// Each plant that needs root or not, as rootRows says: the writer declines
// and what the plant leads to is left as it was.
void expectEachRefused(bool rootRows)
{
    for (const Plant& c : kPlants) {
        if (c.needsRoot != rootRows)
            continue;
        SCOPED_TRACE(c.name);
        const std::string folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
        const std::string crash = c.plant(folder);
        EXPECT_EXIT(crashInto(crash), ::testing::ExitedWithCode(3), "");
        struct stat info;
        if (::stat((folder + "/victim").c_str(), &info) == 0) {
            EXPECT_EQ("victim", readAll(folder + "/victim"));
        } else {
            EXPECT_EQ(ENOENT, errno) << "the dangling link's end was made";
        }
        EXPECT_NE(0, ::lstat((folder + "/elsewhere/ERRORLOG.TXT").c_str(), &info));
        removeFolder(folder);
    }
}

// What another user may have planted where the report goes: it is refused
// and nothing is written through it.
TEST_F(CrashWriterDeathTest, PlantedLinksAndForeignFilesAreRefusedAndNothingIsWrittenThroughThem)
{
    expectEachRefused(false);
}

TEST_F(CrashWriterDeathTest, FilesAndFoldersGivenToAnotherUserAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file or folder to another user";
    expectEachRefused(true);
}
}
