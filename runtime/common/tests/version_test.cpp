#include "common/tversion.h"
#include "common/twebfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class VersionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/zorbel-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        _root = folder;
        ::mkdir((_root + "/web").c_str(), 0755);
        TWebFolder::setPath(_root + "/web");
    }
    void TearDown() override
    {
        TWebFolder::setPath(std::string());
        std::system(("rm -rf '" + _root + "'").c_str());
    }
    void writeVersion(const std::string& text)
    {
        std::ofstream(_root + "/web/version.xml") << text;
    }

    std::string _root;
};
}

TEST_F(VersionTest, BuiltInNumberDotAndThePagesVersion)
{
    writeVersion("<Version><ClientUI>27</ClientUI></Version>");
    TVersion version;
    EXPECT_EQ("2.1.0.165.27", version.toString());
    EXPECT_EQ(".27", version.getUiVersionSuffix());
}

TEST_F(VersionTest, WithoutTheFileTheVersionEndsWithTheDotAndIsTriedAgain)
{
    TVersion version;
    EXPECT_EQ("2.1.0.165.", version.toString());
    writeVersion("<Version><Other>1</Other></Version>");
    EXPECT_EQ("", version.getUiVersion());
    writeVersion("<Version><ClientUI>31</ClientUI></Version>");
    EXPECT_EQ("31", version.getUiVersion());
    writeVersion("<Version><ClientUI>32</ClientUI></Version>");
    EXPECT_EQ("31", version.getUiVersion());   // kept once found
}

TEST_F(VersionTest, TheFileIsFoundBelowTheCurrentDirectoryAtTheTimeOfAsking)
{
    writeVersion("<Version><ClientUI>44</ClientUI></Version>");
    TWebFolder::setPath(std::string());
    char old[4096];
    ASSERT_NE(nullptr, ::getcwd(old, sizeof old));
    ASSERT_EQ(0, ::chdir(_root.c_str()));
    const std::string text = TVersion().toString();
    ASSERT_EQ(0, ::chdir(old));
    EXPECT_EQ("2.1.0.165.44", text);
}

TEST_F(VersionTest, EntitiesInTheFileAreNotLoaded)
{
    std::ofstream(_root + "/secret.txt") << "TOPSECRET";
    writeVersion("<?xml version=\"1.0\"?><!DOCTYPE Version [<!ENTITY s SYSTEM \"file://" + _root
                 + "/secret.txt\">]><Version><ClientUI>&s;</ClientUI></Version>");
    EXPECT_EQ(std::string::npos, TVersion().toString().find("TOPSECRET"));
}
