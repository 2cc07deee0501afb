/*
 * Runs TEncryptedFile against real files, each test in its own emptied folder. The helpers
 * onDisk() and modeOf() look at the stored file without going through the class, while readBack()
 * returns the decrypted content.
 */
#include "security/tencryptedfile.h"
#include "base/tpath.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace {
std::string onDisk(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned modeOf(const std::string& path)
{
    // Gives 0 if stat fails, so a missing file cannot pass for one with mode 0600.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

std::string readBack(TFile& file)
{
    // The extra byte keeps the buffer non-empty when size() is 0. The returned length sets the end
    // of the string, so zero bytes in the content survive.
    std::vector<char> buffer(static_cast<size_t>(file.size()) + 1);
    size_t length = file.readDecrypted(buffer.data(), buffer.size());
    return std::string(buffer.data(), length);
}

// A fresh folder below the product folder for one test.
std::string folder(const std::string& name)
{
    testDataRoot(); // the private data folder of this test program
    TPath path("./" + name);
    // Clears what an earlier run left behind.
    path.removeTree();
    path.makeDirs();
    return path.getPath();
}
}

TEST(File, encryptedFileRoundTripOwnerOnly)
{
    const std::string base = folder("enc");
    // Since 7 and 256 share no factor, the first 256 steps produce every byte value once, zero
    // included.
    std::string binary;
    for (int i = 0; i < 300; ++i)
        binary.push_back(static_cast<char>(i * 7));
    for (const std::string& content : {std::string("<AccountList/>"), binary}) {
        TEncryptedFile file(base + "/doc.xml");
        // The stored form must be longer than the plain content.
        ASSERT_GT(file.write(content.data(), content.size()), content.size());
        EXPECT_EQ(0600u, modeOf(file.getPath()));
        EXPECT_EQ(std::string::npos, onDisk(file.getPath()).find("AccountList"));
        EXPECT_EQ(content, readBack(file));
    }
}

TEST(File, emptyEncryptedFileReadsAsNothingWithoutAnError)
{
    TLogCapture log("Zorbel.RT.FILE");
    TEncryptedFile file(folder("empty") + "/e");
    // Empty content stores no bytes at all, yet the file must exist afterwards.
    EXPECT_EQ(0u, file.write("", 0));
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(0, file.size());
    char buffer[8];
    EXPECT_EQ(0u, file.readDecrypted(buffer, sizeof buffer));
    EXPECT_TRUE(log.texts().empty());
}

TEST(File, unreadableEncryptedFileIsAnError)
{
    const std::string base = folder("bad");
    TFile plain(base + "/f");
    const std::string junk = "not the encrypted form";
    plain.write(junk.data(), junk.size());
    // Starts after the plain write, so it sees only what the decryption logs.
    TLogCapture log("Zorbel.RT.FILE");
    TEncryptedFile encrypted(base + "/f");
    char buffer[64];
    EXPECT_EQ(0u, encrypted.readDecrypted(buffer, sizeof buffer));
    EXPECT_TRUE(log.contains("error decrypting file " + encrypted.getPath()));
}

TEST(File, encryptedFilesAreNotWrittenPieceByPiece)
{
    TEncryptedFile encrypted(folder("pieces") + "/enc");
    EXPECT_THROW(encrypted.writeOpen("x", 1), std::runtime_error);
}
