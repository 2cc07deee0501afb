#include "platform/tdataprotection.h"
#include "platform/tdynamiclibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class ProtectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zorbel-dp-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        TDataProtection::setKeyFile(root + "/cfg/zorbel/data.key");
    }
    void TearDown() override
    {
        TDataProtection::setKeyFile("");
        std::filesystem::remove_all(root);
    }
    std::string root;
};

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 07777;
}
}

TEST_F(ProtectionTest, SealsAndOpensWithAPrivateKeyFile)
{
    const std::string sealed = TDataProtection::protect("s3cret pass");
    ASSERT_TRUE(TDataProtection::isProtected(sealed));
    EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
    std::string clear;
    ASSERT_TRUE(TDataProtection::unprotect(sealed, clear));
    EXPECT_EQ(clear, "s3cret pass");
    EXPECT_EQ(modeOf(TDataProtection::keyFile()), 0600u);
    EXPECT_EQ(modeOf(root + "/cfg/zorbel"), 0700u);
    // A fresh nonce each time.
    EXPECT_NE(TDataProtection::protect("s3cret pass"), sealed);
    // The empty text seals too.
    ASSERT_TRUE(TDataProtection::unprotect(TDataProtection::protect(""), clear));
    EXPECT_EQ(clear, "");
}

TEST_F(ProtectionTest, RefusesTamperedTextsAndForeignKeys)
{
    const std::string sealed = TDataProtection::protect("pw");
    std::string clear = "untouched";
    std::string tampered = sealed;
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    for (const std::string& text : {tampered, std::string("pw"), std::string("zdp1:"),
                                    std::string("zdp1:!!!!"), sealed.substr(0, 12)}) {
        EXPECT_FALSE(TDataProtection::unprotect(text, clear)) << text;
        EXPECT_EQ(clear, "untouched");
    }
    // A key file others can read is not used, and no new key replaces it.
    ASSERT_EQ(::chmod(TDataProtection::keyFile().c_str(), 0644), 0);
    EXPECT_FALSE(TDataProtection::unprotect(sealed, clear));
    EXPECT_EQ(TDataProtection::protect("pw"), "");
    // Another key does not open it.
    ASSERT_EQ(::unlink(TDataProtection::keyFile().c_str()), 0);
    EXPECT_FALSE(TDataProtection::unprotect(sealed, clear));
}

// A link at the key's name is never followed: not to the key itself moved
// aside (it would open what it sealed), not to a place where none is (a key
// would be made there). No key is made in its place and the key stays as it
// was.
TEST_F(ProtectionTest, ALinkAtTheKeysNameIsNotFollowed)
{
    const std::string sealed = TDataProtection::protect("pw");
    ASSERT_TRUE(TDataProtection::isProtected(sealed));
    const std::string key = TDataProtection::keyFile();
    const std::string aside = root + "/aside.key";
    const std::string bytes = readAll(key);
    ASSERT_EQ(32u, bytes.size());
    ASSERT_EQ(::rename(key.c_str(), aside.c_str()), 0);
    for (const std::string& target : {aside, root + "/nowhere.key"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(::symlink(target.c_str(), key.c_str()), 0);
        std::string clear = "untouched";
        EXPECT_FALSE(TDataProtection::unprotect(sealed, clear)) << "read through the link";
        EXPECT_EQ(clear, "untouched");
        EXPECT_EQ(TDataProtection::protect("pw"), "") << "a key read or made through the link";
        struct stat info;
        ASSERT_EQ(::lstat(key.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link replaced";
        ASSERT_EQ(::unlink(key.c_str()), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/nowhere.key")) << "a key made where the link led";
    EXPECT_EQ(readAll(aside), bytes);
    ASSERT_EQ(::rename(aside.c_str(), key.c_str()), 0);
    std::string clear;
    EXPECT_TRUE(TDataProtection::unprotect(sealed, clear));
    EXPECT_EQ(clear, "pw");
}

TEST_F(ProtectionTest, LibrariesThatOthersCanChangeAreNotLoaded)
{
    const std::string file = root + "/lib.so";
    std::ofstream(file) << "not a library";
    struct Case { mode_t mode; bool trusted; };
    for (const Case& c : {Case{0644, true}, Case{0664, false}, Case{0646, false}}) {
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const int fd = ::open(file.c_str(), O_RDONLY);
        std::string reason;
        EXPECT_EQ(TDynamicLibrary::isTrusted(fd, file, reason), c.trusted) << std::oct << c.mode;
        ::close(fd);
    }
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    TDynamicLibrary notElf(file);
    EXPECT_FALSE(notElf.load());
    EXPECT_FALSE(notElf.getError().empty());
    // A link is not followed, a folder is not a library.
    const std::string link = root + "/link.so";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_FALSE(TDynamicLibrary(link).load());
    EXPECT_FALSE(TDynamicLibrary(root).load());
    // Only an absolute path is loaded: a relative one moves with the working folder.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    TDynamicLibrary relative("lib.so");
    EXPECT_FALSE(relative.load());
    EXPECT_EQ(relative.getError(), "not an absolute path");
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
    const int fd = ::open(file.c_str(), O_RDONLY);
    std::string reason;
    EXPECT_FALSE(TDynamicLibrary::isTrusted(fd, file, reason));
    ::close(fd);
    ::chmod(root.c_str(), 0700);
    EXPECT_FALSE(TDynamicLibrary::programFolder().empty());
}
