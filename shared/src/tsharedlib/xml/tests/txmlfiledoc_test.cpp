#include "xml/txmldoc.h"
#include "xml/txmlfiledoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {
class TXMLFileDocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/zorbel-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        _folder = folder;
    }
    void TearDown() override { std::system(("rm -rf '" + _folder + "'").c_str()); }
    std::string _folder;
};
}

TEST_F(TXMLFileDocTest, MissingFileReadsAsAnEmptyDocument)
{
    TXMLFileDoc file(_folder + "/missing.xml");
    EXPECT_FALSE(file.exists());
    TXMLDoc document("Version");
    document.setValue("/", "old");
    EXPECT_FALSE(file.read(document));
    EXPECT_EQ("", document.getValue("/"));
}

TEST_F(TXMLFileDocTest, WrittenDocumentsReadBackAndCanBeRemoved)
{
    TXMLFileDoc file(_folder + "/doc.xml");
    TXMLDoc written("Doc");
    written.addChild("/", "Item", "a &amp; b");
    ASSERT_TRUE(file.write(written));
    EXPECT_TRUE(file.exists());
    TXMLDoc read;
    ASSERT_TRUE(file.read(read));
    EXPECT_TRUE(read.equals(written));
    file.remove();
    EXPECT_FALSE(file.exists());
}

TEST_F(TXMLFileDocTest, FilesAboveTheCapAreNotParsed)
{
    const std::string path = _folder + "/big.xml";
    {
        std::ofstream out(path);
        out << "<Doc>" << std::string(TXMLFileDoc::MaxFileSize, 'x') << "</Doc>";
    }
    TXMLDoc document;
    EXPECT_FALSE(TXMLFileDoc(path).read(document));
    EXPECT_EQ("", document.getValue("/"));
}
