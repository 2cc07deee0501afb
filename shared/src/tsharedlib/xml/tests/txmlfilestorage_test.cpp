/*
 * The tests drive the file storage from category, key and two names down to the files on disk,
 * then check paths, permissions, contents and folder listings. All of them share the one storage
 * instance and the same data folder, so what one test leaves behind is visible to the next. Tests
 * that need a known state therefore clear it first or remove what they made. Documents are
 * obtained through getDocument, while folders must be made separately before an account's document
 * can be written.
 */
#include "xml/txmlfiledoc.h"
#include "xml/txmlfilestorage.h"
#include "xml/txmldoc.h"

#include "base/tpath.h"
#include "security/tcipher.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace {
std::string base()
{
    return testDataRoot() + "/Zorbel/tdata";
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the permission bits are kept. A failed stat gives 0, which matches none of the expected
// modes, so a missing file fails the check.
unsigned modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TXMLFileStorage& storage()
{
    return TXMLFileStorage::instance();
}
}

TEST(XMLFileStorage, basePathIsTheDataFolderUnderTheProductFolder)
{
    storage();
    EXPECT_EQ(base(), TXMLFileStorage::basePath());
    EXPECT_EQ(TXMLFileStorage::basePath(), TXMLFileStorage::basePath());
    EXPECT_EQ(0700u, modeOf(base()));
}

TEST(XMLFileStorage, documentPathsByCategoryAndKey)
{
    // The category decides which names count: 0 uses neither, 1 uses the first, and 2 uses both
    // with Network between them. An empty name drops its folder level instead of leaving a double
    // slash, so category 2 with two empty names gives /Accounts/Network/UserData.xml.
    const struct { int category; int key; const char* first; const char* second; std::string path; } cases[] = {
        {0, 0, "", "", "/AccountList.xml"},
        {0, 1, "", "", "/UPpgradeInfo.xml"},
        {0, 2, "", "", "/DefaultFb.xml"},
        {0, 3, "anyone", "anything", "/RandId.xml"},
        {1, 0, "alice", "", "/Accounts/alice/Detail.xml"},
        {1, 5, "alice", "ignored", "/Accounts/alice/ConnectionStatus.xml"},
        {1, 7, "alice", "", "/Accounts/alice/LastUpdate.xml"},
        {1, 1, "", "", "/Accounts/Profile.xml"},
        {2, 1, "alice", "", "/Accounts/alice/Network/LastUpdate.xml"},
        {2, 0, "alice", "peer", "/Accounts/alice/Network/peer/UserData.xml"},
        {2, 0, "", "", "/Accounts/Network/UserData.xml"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TXMLStorage> document = storage().getDocument(c.category, c.key, c.first, c.second);
        ASSERT_TRUE(document);
        EXPECT_EQ(base() + c.path, document->getName());
        EXPECT_FALSE(document->isRowBacked());
    }
}

TEST(XMLFileStorage, unknownCategoriesAndKeysAreBrokenInvariants)
{
    TLogCapture log("Zorbel.RT.STOR");
    EXPECT_THROW(storage().getDocument(9, 0, "", ""), std::runtime_error);
    EXPECT_TRUE(log.contains("no such category 9"));
    EXPECT_THROW(storage().getDocument(1, 4, "alice", ""), std::runtime_error);
    EXPECT_TRUE(log.contains("no such factory 4"));
    // The folder calls treat an unknown category more mildly than getDocument: they return without
    // throwing. The entry put in beforehand shows that the list is neither cleared nor extended.
    std::vector<std::string> names{"kept"};
    storage().listDirectory(7, "", names);
    storage().makeDirectory(7, "", "");
    storage().removeDirectory(7, "", "");
    EXPECT_EQ(std::vector<std::string>{"kept"}, names);
}

TEST(XMLFileStorage, namesThatLeaveTheirFolderAreRefused)
{
    storage().makeDirectory(1, "victim", "");
    const std::string victim = base() + "/Accounts/victim";
    ASSERT_TRUE(TPath(victim).exists());
    // The names stand for the parent folder, a way to a sibling, a nested path, a hidden entry and
    // a backslash. getDocument must throw for them, while the folder calls must simply do nothing.
    for (const char* name : {"..", "../victim", "a/b", ".hidden", "a\\b"}) {
        EXPECT_THROW(storage().getDocument(1, 0, name, ""), std::runtime_error) << name;
        EXPECT_THROW(storage().getDocument(2, 0, "alice", name), std::runtime_error) << name;
        // Two steps up from Accounts/victim/Network is Accounts, so with ".." added the path would
        // mean the data folder itself, and removing that would take the victim folder along.
        storage().removeDirectory(2, "victim", std::string("../../") + name);
        storage().removeDirectory(1, name, "");
        std::vector<std::string> names;
        storage().listDirectory(1, name, names);
        EXPECT_TRUE(names.empty()) << name;
    }
    // With an empty first name the target would be Accounts itself. The bad second name has to
    // stop the call, even though document paths in this category ignore the second name.
    storage().removeDirectory(1, "", "..");
    EXPECT_TRUE(TPath(victim).exists());
    // A plain removal still works, which shows that the calls above were refused and that the
    // folder did not survive just because removing never works.
    storage().removeDirectory(1, "victim", "");
    EXPECT_FALSE(TPath(victim).exists());
}

TEST(XMLFileStorage, accountListWrittenAndReadBack)
{
    const std::string xml = "<AccountList><Entry><Id>alice@example.com</Id></Entry><Entry><Id>bob</Id></Entry></AccountList>";
    TXMLDoc written("AccountList");
    written.fromBuffer(xml.c_str(), static_cast<int>(xml.size()));
    std::unique_ptr<TXMLStorage> document = storage().getDocument(0, 0, "", "");
    ASSERT_TRUE(document->write(written));
    EXPECT_TRUE(document->exists());
    EXPECT_EQ(0600u, modeOf(document->getName()));

    TXMLDoc read("AccountList");
    // A second document object is used for reading, so the content has to come from the file and
    // not from the object that wrote it.
    EXPECT_TRUE(storage().getDocument(0, 0, "", "")->read(read));
    EXPECT_EQ(written.toString(), read.toString());
    EXPECT_EQ("bob", read.getValue("/AccountList/Entry[2]/Id"));

    // On disk: the encrypted form of the text and its NUL.
    const std::string onDisk = fileText(document->getName());
    EXPECT_EQ(std::string::npos, onDisk.find("alice"));
    unsigned char* plain = nullptr;
    int plainLength = 0;
    // The result is 1 on success, and the decrypted bytes come in a buffer that the caller
    // releases with free. The string below is built from pointer and length because the text
    // includes its closing NUL, which is part of what is stored.
    ASSERT_EQ(1, decryptFromBase64(onDisk.c_str(), static_cast<int>(onDisk.size()), &plain, &plainLength));
    EXPECT_EQ(written.toString() + std::string(1, '\0'), std::string(reinterpret_cast<char*>(plain), plainLength));
    std::free(plain);

    document->remove();
    EXPECT_FALSE(document->exists());
}

TEST(XMLFileStorage, missingFileReadsAsEmptyText)
{
    std::unique_ptr<TXMLStorage> document = storage().getDocument(1, 6, "nobody", "");
    ASSERT_FALSE(document->exists());
    TXMLDoc message("FreeBusy");
    const std::string before = message.toString();
    // As in a read of an empty file, the result is true. Callers that need to know whether there
    // was a document have to ask exists.
    EXPECT_TRUE(document->read(message));
    EXPECT_EQ(before, message.toString());
    // No folder for the account yet: the write fails and says so.
    EXPECT_FALSE(document->write(message));
}

TEST(XMLFileStorage, accountFoldersAreListed)
{
    // Folders left by other tests would end up in the exact lists compared below, so all accounts
    // are removed first. Listing the folder that is now gone must leave the vector as it was.
    storage().removeDirectory(1, "", "");
    std::vector<std::string> names{"kept"};
    storage().listDirectory(1, "", names);
    EXPECT_EQ(std::vector<std::string>{"kept"}, names);

    storage().makeDirectory(1, "alice", "");
    // One call makes all the levels for bob, and the Network folder in between must get mode 0700
    // as well, not just the last one.
    storage().makeDirectory(2, "bob", "peer");
    EXPECT_TRUE(TPath(base() + "/Accounts/bob/Network/peer").exists());
    EXPECT_EQ(0700u, modeOf(base() + "/Accounts/bob/Network"));
    TXMLDoc detail("Detail");
    // This kind of write fails while the account has no folder; here makeDirectory has made it for
    // alice.
    ASSERT_TRUE(storage().getDocument(1, 0, "alice", "")->write(detail));

    names.clear();
    storage().listDirectory(1, "", names);
    // The order of directory entries is not fixed, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"alice", "bob"}), names);
    names.clear();
    // With an account name the entries are those inside its folder, so files are listed too, with
    // their extension.
    storage().listDirectory(1, "alice", names);
    EXPECT_EQ(std::vector<std::string>{"Detail.xml"}, names);

    storage().removeDirectory(1, "alice", "");
    EXPECT_FALSE(TPath(base() + "/Accounts/alice").exists());
    EXPECT_TRUE(TPath(base() + "/Accounts/bob").exists());
}
