/*
 * Checks how the registry's Run key is carried by the desktop's autostart folder. The first test
 * covers the quoting of a program path alone; the second follows one value through making the key,
 * writing, refused writes and deleting, and looks at the files on the disk after the steps.
 */
#include "platform/tautostartentry.h"
#include "platform/tdataprotection.h"
#include "platform/tregistrystore.h"
#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

TEST(AutostartEntry, ExecFieldQuotesThePathByTheDesktopEntryRules)
{
    struct Row
    {
        std::string path;
        std::string field;  // "": refused
    };
    // Two escapes lie on top of each other: a quote becomes \" inside the quoted argument, and the
    // backslash is doubled again for the file's string value, giving \\". A single backslash
    // therefore ends as four, and % is doubled because it starts a field code. Control characters,
    // broken UTF-8 (a lone \xc3) and an empty path are refused.
    const Row rows[] = {
        {"/usr/bin/zorbel", R"("/usr/bin/zorbel")"},
        {"/opt/my app/zorbel", R"("/opt/my app/zorbel")"},
        {"/a\"b", R"("/a\\"b")"},
        {"/a$b", R"("/a\\$b")"},
        {"/a`b", R"("/a\\`b")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/100%/z", R"("/100%%/z")"},
        {"/caf\xc3\xa9/z", "\"/caf\xc3\xa9/z\""},
        {"/a\nb", ""},
        {"/a\tb", ""},
        {"/a\x7f", ""},
        {"/a\xff", ""},
        {"/a\xc3", ""},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TAutostartEntry::execField(row.path), row.field) << row.path;
}

namespace {
// Points the autostart folder and the program's config folder into a temporary folder, so the
// tests leave the user's own entries alone.
class RunKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeTempFolder();
        ::setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
        ::setenv(TDataProtection::kRootVariable, (root + "/cfg").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv(TDataProtection::kRootVariable);
        removeFolder(root);
    }
    // The whole text of the entry, or "" when there is no file.
    std::string entry()
    {
        std::ifstream in(root + "/xdg/autostart/zorbel.desktop");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string root;
};
}

TEST_F(RunKeyTest, TheRunValueIsTheAutostartEntry)
{
    using Store = TRegistryStore;
    EXPECT_FALSE(Store::keyExists(Store::CurrentUser, Store::kRunKey));
    // A value cannot be written before its key is made.
    EXPECT_FALSE(Store::writeValue(Store::CurrentUser, Store::kRunKey, "Zorbel", Store::text("/opt/z b/zorbel")));
    ASSERT_TRUE(Store::createKey(Store::CurrentUser, Store::kRunKey));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/xdg/autostart"));
    // Key names match without regard to case, and a closing backslash does not matter.
    EXPECT_TRUE(Store::keyExists(Store::CurrentUser, "software\\microsoft\\windows\\currentversion\\run\\"));

    ASSERT_TRUE(Store::writeValue(Store::CurrentUser, Store::kRunKey, "Zorbel", Store::text("/opt/z b/zorbel")));
    EXPECT_EQ(entry(), "[Desktop Entry]\nType=Application\nName=Zorbel\nExec=\"/opt/z b/zorbel\"\n");
    // Only text values, only plain names.
    EXPECT_FALSE(Store::writeValue(Store::CurrentUser, Store::kRunKey, "Zorbel", Store::dword(1)));
    EXPECT_FALSE(Store::writeValue(Store::CurrentUser, Store::kRunKey, "../x", Store::text("/bin/true")));
    // The line break makes execField refuse the path, so no file may appear for this value.
    EXPECT_FALSE(Store::writeValue(Store::CurrentUser, Store::kRunKey, "Other", Store::text("/a\nb")));
    EXPECT_FALSE(std::filesystem::exists(root + "/xdg/autostart/other.desktop"));
    // Nothing of it lands in the registry file, and no temporary stays.
    EXPECT_FALSE(std::filesystem::exists(Store::fileOf(Store::CurrentUser)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/xdg/autostart"),
                            std::filesystem::directory_iterator()), 1);

    // The value's name ignores case too: "zorbel" deletes what "Zorbel" wrote.
    EXPECT_TRUE(Store::deleteValue(Store::CurrentUser, Store::kRunKey, "zorbel"));
    EXPECT_FALSE(std::filesystem::exists(root + "/xdg/autostart/zorbel.desktop"));
    // Deleting a value that is already gone counts as success.
    EXPECT_TRUE(Store::deleteValue(Store::CurrentUser, Store::kRunKey, "Zorbel"));
}
