/*
 * Tests TPath and TFile against the real file system, below the test program's private data root.
 * Each test that writes files first empties a folder of its own through folder(), so leftovers of
 * an earlier run cannot change its result. Results are checked from outside with plain streams and
 * stat where the bytes or the permissions on disk matter, and through a log capture where a
 * failure has to be reported.
 */
#include "tdatafolderenvironment.h"
#include "base/tfile.h"
#include "base/tpath.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
std::string product()
{
    return testDataRoot() + "/Zorbel";
}

// Reads past TFile, so that a test sees the bytes as stored; a file that cannot be opened gives an
// empty string.
std::string onDisk(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the permission bits. A path that cannot be read gives 0, which fails a comparison with 0700
// or 0600.
unsigned modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

std::string readBack(TFile& file)
{
    // The extra byte keeps the buffer from being empty for an empty file, and lets a read that
    // returns more than size() show up in the comparison.
    std::vector<char> buffer(static_cast<size_t>(file.size()) + 1);
    size_t length = file.readDecrypted(buffer.data(), buffer.size());
    return std::string(buffer.data(), length);
}

// A fresh folder below the product folder for one test.
std::string folder(const std::string& name)
{
    // The leading dot puts the folder below the product folder, as the first test checks.
    TPath path("./" + name);
    path.removeTree();
    path.makeDirs();
    return path.getPath();
}
}

TEST(Path, leadingDotMeansTheProductFolder)
{
    const struct { const char* given; std::string expected; } cases[] = {
        {"./tdata/a.xml", product() + "/tdata/a.xml"},
        {".", product()},
        {"/etc/x", "/etc/x"},
        {"rel/x", "rel/x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, TPath(c.given).getPath()) << c.given;
    EXPECT_EQ(0700u, modeOf(product()));
}

TEST(Path, safeNamesForFoldersAndFiles)
{
    // The name is a std::string because one case holds a NUL byte: built with its length of 3,
    // "a\0b" keeps all its bytes, where a plain literal would end after the "a".
    const struct { std::string name; bool safe; } cases[] = {
        {"alice@example.com", true}, {"user 1", true}, {"", false}, {"a/b", false}, {"a\\b", false},
        {std::string("a\0b", 3), false}, {"..", false}, {"a..b", false}, {".hidden", false}, {".", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.safe, TPath::isSafeName(c.name)) << c.name;
}

TEST(Path, listMakeAndRemoveTrees)
{
    const std::string base = folder("trees");
    EXPECT_EQ(0700u, modeOf(base));
    std::vector<std::string> names;
    // Listing a missing folder leaves the vector empty.
    TPath(base + "/missing").listDirectory(names);
    EXPECT_TRUE(names.empty());

    TPath(base + "/a/b/c").makeDirs();
    // The folders made on the way get the private mode too, not just the last one.
    EXPECT_EQ(0700u, modeOf(base + "/a/b"));
    TFile(base + "/a/b/c/f").write("x", 1);
    TFile(base + "/a/g").write("y", 1);
    // A link to outside the tree: removed, its target kept.
    const std::string outside = folder("outside");
    TFile(outside + "/keep").write("k", 1);
    ASSERT_EQ(0, ::symlink(outside.c_str(), (base + "/a/link").c_str()));

    TPath(base + "/a").listDirectory(names);
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"b", "g", "link"}), names);

    TPath(base + "/a").removeTree();
    EXPECT_FALSE(TPath(base + "/a").exists());
    EXPECT_TRUE(TPath(base).exists());
    EXPECT_TRUE(TPath(outside + "/keep").exists());
}

TEST(File, plainFilesSizesAndShortBuffers)
{
    const std::string base = folder("plain");
    TFile file(base + "/p");
    // A file that does not exist yet has size 0.
    EXPECT_EQ(0, file.size());
    EXPECT_EQ(10u, file.write("0123456789", 10));
    EXPECT_EQ(10, file.size());
    char buffer[4];
    // The file holds 10 bytes and the buffer 4: the read stops at the buffer's end. No terminator
    // is counted on, so the string is built with its length.
    EXPECT_EQ(4u, file.readDecrypted(buffer, sizeof buffer));
    EXPECT_EQ("0123", std::string(buffer, 4));
    // A shorter write leaves no tail of the longer one.
    file.write("ab", 2);
    EXPECT_EQ("ab", readBack(file));
}

TEST(File, copyRenameRemove)
{
    const std::string base = folder("ops");
    TFile file(base + "/src");
    file.write("data", 4);
    ASSERT_TRUE(file.copy(base + "/copy"));
    EXPECT_EQ("data", onDisk(base + "/copy"));
    EXPECT_EQ(0600u, modeOf(base + "/copy"));
    ASSERT_TRUE(file.rename(base + "/moved"));
    // The TFile still names the old path after the rename. The failing copy and rename below rely
    // on this: their source is gone, and the log must name that old path.
    EXPECT_FALSE(file.exists());
    EXPECT_EQ("data", onDisk(base + "/moved"));

    TLogCapture log("Zorbel.RT.FILE");
    EXPECT_FALSE(file.copy(base + "/again"));
    EXPECT_TRUE(log.contains("error copying file " + file.getPath()));
    EXPECT_FALSE(file.rename(base + "/again"));
    EXPECT_TRUE(log.contains("error renaming file " + file.getPath()));
    EXPECT_TRUE(TFile(base + "/moved").remove());
}

TEST(File, pieceByPieceWriting)
{
    const std::string base = folder("pieces");
    TFile file(base + "/download");
    TLogCapture log("Zorbel.RT.FILE");
    // Without open() nothing is written: the call returns 0 and logs the reason.
    EXPECT_EQ(0u, file.writeOpen("x", 1));
    EXPECT_TRUE(log.contains("file not open\n"));

    file.write("a much longer old content", 25);
    // Opening for writing drops the old 25 bytes; otherwise the 7 new ones would be followed by
    // the rest of them.
    ASSERT_TRUE(file.open(TFile::Write));
    EXPECT_EQ(3u, file.writeOpen("new", 3));
    EXPECT_EQ(4u, file.writeOpen(" one", 4));
    file.close();
    EXPECT_EQ("new one", onDisk(file.getPath()));

    EXPECT_FALSE(TFile(base + "/missing/f").open(TFile::Read));
}

TEST(File, aKilledWriterLeavesTheOldOrTheNewDocument)
{
    const std::string path = folder("atomic") + "/AccountList.xml";
    // The two contents differ in letter and in length, so a cut or mixed file equals neither.
    const std::string first(512 * 1024, 'A');
    const std::string second(256 * 1024, 'B');
    TFile(path).write(first.data(), first.size());

    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The child stays in this loop until it is killed, so it never returns into the test
        // framework.
        TFile writer(path);
        for (long i = 0;; ++i) {
            const std::string& content = i % 2 ? first : second;
            writer.write(content.data(), content.size());
            // Sent after the second write: by then the child has replaced the file with the B
            // content and again with the A content. The parent thus starts reading while writes
            // are under way.
            if (i == 1)
                (void)!::write(ready[1], "r", 1);
        }
    }
    // Ends the writer on every way out of the test, failed assertions too.
    struct Killer
    {
        pid_t pid;
        void stop()
        {
            // The pid is set to -1 once the child is reaped, so the destructor does nothing after
            // an explicit stop(). Without this test kill would get -1, which means every process
            // the user may signal.
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
        ~Killer() { stop(); }
    } killer{child};
    ::close(ready[1]);
    char signal = 0;
    // Blocks until the child reports. The parent closed its own write end above, so a child that
    // dies early gives end of file and a failed assertion, not a hang.
    ASSERT_EQ(1, ::read(ready[0], &signal, 1));
    ::close(ready[0]);
    // Readers during the writes never see a part.
    for (int i = 0; i < 100; ++i) {
        const std::string seen = onDisk(path);
        ASSERT_TRUE(seen == first || seen == second) << "read " << seen.size() << " bytes";
    }
    killer.stop();
    // The writer was killed at an arbitrary point, possibly in the middle of a write; the path
    // must still hold one whole document.
    const std::string last = onDisk(path);
    EXPECT_TRUE(last == first || last == second) << "left " << last.size() << " bytes";
}
