/*
 * Checks how a document and its backing file stay in step. Each test gets its own temporary
 * folder, prepares the file or leaves it missing, opens a locked document on it and compares the
 * exact bytes on disk after use. The document reads the file at its first access, not when it is
 * opened, and a change writes the file again in full. Written files use CR LF line ends and finish
 * with one NUL.
 */
#include "link/xml/tlockedxmldoc.h"
#include "link/base/tstatus.h"
#include "link/xml/tserialxml.h"

#include "tfileprobe.h"
#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include <memory>
#include <string>

using wexmar::TLockedXMLDoc;
using wexmar::TXMLFile;

namespace {

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The path is only chosen in SetUp; the file exists once a test or a document writes it.
class AddinXMLFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
        path = folder + "/deleted.xml";
    }
    void TearDown() override { removeFolder(folder); }

    // Opening reads nothing yet; the first operation on the document does.
    std::unique_ptr<TLockedXMLDoc> open() { return std::make_unique<TLockedXMLDoc>(std::make_unique<TXMLFile>(path)); }
    bool fileExists() { return TXMLFile(path).exists(); }

    std::string folder;
    std::string path;
};

struct OnDiskCase
{
    const char* name;
    std::string onDisk;
    std::string rootName;
    // The file after the document was first used; empty when not to be there.
    std::string afterUse;
};

TEST_F(AddinXMLFile, ReadingWhatIsOnDisk)
{
    // The NUL is appended as a one-character string because a literal would end at it.
    const std::string saved = kDeclaration + "<Items><Item>a</Item></Items>\r\n" + std::string(1, '\0');
    // Text that parses leaves the file byte for byte as it was, even with LF line ends or bytes
    // after the NUL. An empty or unparsable file is replaced by a document with the root Empty,
    // whereas a missing file is not created.
    const OnDiskCase cases[] = {
        {"missing file", "", "Empty", ""},
        {"empty file", std::string(), "Empty", kDeclaration + "<Empty/>\r\n" + std::string(1, '\0')},
        {"CR LF and NUL", saved, "Items", saved},
        {"bytes after the NUL", saved + "<junk", "Items", saved + "<junk"},
        {"LF only", "<Items><Item>a</Item></Items>\n", "Items", "<Items><Item>a</Item></Items>\n"},
        {"not XML", "<Items><Item>", "Empty", kDeclaration + "<Empty/>\r\n" + std::string(1, '\0')},
    };
    for (const OnDiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path.c_str());
        // The missing and the empty file both have no content, so only the case name tells them
        // apart.
        if (std::string(c.name) != "missing file") {
            writeFile(path, c.onDisk);
        }
        auto doc = open();
        // This first access triggers the read and, where needed, the replacement.
        EXPECT_EQ(c.rootName, doc->rootName());
        EXPECT_EQ(c.afterUse.empty() ? "" : c.afterUse, fileExists() ? fileText(path) : "");
        if (c.rootName == "Items") {
            EXPECT_EQ("a", doc->getValue("/Items/Item"));
        }
    }
}

TEST_F(AddinXMLFile, EveryChangeRewritesTheFileWithCrLfAndOneNul)
{
    auto doc = open();
    // reset() swaps the tree without reporting a change, so there is no file yet.
    doc->reset("Items");
    EXPECT_FALSE(fileExists());
    doc->addChild("/Items", "Item", "a");
    EXPECT_EQ(kDeclaration + "<Items><Item>a</Item></Items>\r\n" + std::string(1, '\0'), fileText(path));
    EXPECT_EQ(0600u, fileMode(path));

    // Setting an attribute alone writes nothing; it reaches the disk with the next change, here
    // addNode(), since the whole tree is written.
    doc->setAttribute("/Items/Item", "n", "1");
    EXPECT_EQ(std::string::npos, fileText(path).find("n=\"1\""));
    doc->addNode("/Items", "Item");
    EXPECT_NE(std::string::npos, fileText(path).find("<Item n=\"1\">a</Item><Item/>"));

    wexmar::TSerialXML::String item("Item");
    item = "b & c";
    wexmar::TSerialXML::toMessage(item, *doc, "/Items/Item[2]");
    EXPECT_NE(std::string::npos, fileText(path).find("<Item>b &amp; c</Item></Items>"));
}

TEST_F(AddinXMLFile, ReadsTheFileOnceAndWritesNothingWithoutAChange)
{
    writeFile(path, "<Items><Item>a</Item></Items>\n");
    {
        auto doc = open();
        EXPECT_EQ("a", doc->getValue("/Items/Item"));
        // Alters the file behind the document's back: a second read would lose the value "a".
        writeFile(path, "<Items/>");
        EXPECT_EQ("a", doc->getValue("/Items/Item"));
    }
    // The document is gone by now, so this also shows that its destructor wrote nothing.
    EXPECT_EQ("<Items/>", fileText(path));
}

TEST_F(AddinXMLFile, AnEmptyBufferStillCountsAsAChange)
{
    writeFile(path, "<Items><Item>a</Item></Items>\n");
    auto doc = open();
    EXPECT_EQ(0, doc->fromBuffer("<Other/>", 0));
    // The old content comes back in the written form, with declaration, CR LF and NUL, so the file
    // was rewritten although nothing was parsed.
    EXPECT_EQ(kDeclaration + "<Items><Item>a</Item></Items>\r\n" + std::string(1, '\0'), fileText(path));
}

TEST_F(AddinXMLFile, RemovingTheRootRemovesTheFile)
{
    auto doc = open();
    doc->reset("Items");
    doc->addNode("/Items", "Item");
    ASSERT_TRUE(fileExists());
    EXPECT_EQ(wexmar::STATUS_OK, doc->remove("/Items"));
    EXPECT_FALSE(fileExists());
}

TEST_F(AddinXMLFile, UnreadableFileGivesNoDocument)
{
    writeFile(path, "<Items/>");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0));
    if (TXMLFile(path).exists())
        GTEST_SKIP() << "running with rights that read any file";
    auto doc = open();
    EXPECT_EQ(nullptr, doc->doc());
    EXPECT_EQ(wexmar::STATUS_OK, doc->remove("/Items/Item"));
    doc->addNode("/", "Item");
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ("<Items/>", fileText(path));
}

}
