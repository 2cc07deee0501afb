/*
 * TXMLFileDoc is tested as a store for one document in one file, each test running once in plain
 * and once in encrypted form. Every test works in a temporary folder of its own, made in SetUp and
 * deleted in TearDown.
 */
#include "xml/txmldoc.h"
#include "xml/txmlfiledoc.h"

#include "tfileprobe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {
// The parameter is true for the encrypted form.
class TXMLFileDocTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it can't be a pointer to a literal.
        char folder[] = "/tmp/zorbel-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        _folder = folder;
    }
    void TearDown() override { std::system(("rm -rf '" + _folder + "'").c_str()); }
    std::string _folder;
};
}

TEST_P(TXMLFileDocTest, MissingOrUnreadableFileReadsAsAnEmptyDocument)
{
    const bool encrypted = GetParam();
    TXMLFileDoc missing(_folder + "/missing.xml", encrypted);
    EXPECT_FALSE(missing.exists());
    TXMLDoc document("Version");
    document.setValue("/", "old");
    // A missing file counts as a successful read of nothing: the result is true, and the old value
    // must be gone.
    EXPECT_TRUE(missing.read(document));
    EXPECT_EQ("", document.getValue("/"));

    if (encrypted) {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before it is read.
        std::ofstream(_folder + "/junk.xml") << "not the encrypted form";
        document.setValue("/", "old");
        EXPECT_TRUE(TXMLFileDoc(_folder + "/junk.xml", true).read(document));
        EXPECT_EQ("", document.getValue("/"));
    }
}

TEST_P(TXMLFileDocTest, WrittenDocumentsReadBackAndCanBeRemoved)
{
    const bool encrypted = GetParam();
    TXMLFileDoc file(_folder + "/doc.xml", encrypted);
    TXMLDoc written("Doc");
    written.addChild("/", "Item", "a &amp; b");
    ASSERT_TRUE(file.write(written));
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(0600u, fileMode(_folder + "/doc.xml"));
    // The element name must be absent from the file exactly when it is encrypted, so one
    // comparison serves both runs.
    EXPECT_EQ(encrypted, fileText(_folder + "/doc.xml").find("Item") == std::string::npos);
    TXMLDoc read;
    ASSERT_TRUE(file.read(read));
    EXPECT_TRUE(read.equals(written));
    file.remove();
    EXPECT_FALSE(file.exists());
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, TXMLFileDocTest, ::testing::Bool());
