/*
 * Opens paths below a folder in two ways, openBeneath and openBeneathWithoutOpenat2, and expects
 * the same answers from both. Each test gets a fresh temporary tree with plain files, a pipe,
 * links that stay inside the web folder and links that leave it for a secret file next to it. An
 * attempt is reduced to one string, either the file's content or the errno name, so a single table
 * can state successes and refusals.
 */
#include "base/topenbeneath.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class OpenBeneathTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        root = makeTempFolder();
        web = root + "/web";
        ASSERT_EQ(0, ::mkdir(web.c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((web + "/css").c_str(), 0755));
        writeFile(web + "/index.htm", "index");
        writeFile(web + "/css/a.css", "a{}");
        writeFile(root + "/secret.txt", "secret");
        // The same outside file is linked by an absolute and by a relative path, and "up" links to
        // the parent folder. "in.htm" and "incss" stay inside, to show that a link is refused
        // wherever it leads.
        ASSERT_EQ(0, ::symlink((root + "/secret.txt").c_str(), (web + "/out.txt").c_str()));
        ASSERT_EQ(0, ::symlink("../secret.txt", (web + "/relout.txt").c_str()));
        ASSERT_EQ(0, ::symlink(root.c_str(), (web + "/up").c_str()));
        ASSERT_EQ(0, ::symlink("index.htm", (web + "/in.htm").c_str()));
        ASSERT_EQ(0, ::symlink("css", (web + "/incss").c_str()));
        ASSERT_EQ(0, ::mkfifo((web + "/fifo").c_str(), 0600));
    }
    void TearDown() override { removeFolder(root); }

    // The content read through the descriptor, or "errno <name>".
    std::string open(const std::string& relative)
    {
        // Cleared so that a failure which sets no errno cannot be reported under the name of an
        // earlier error.
        errno = 0;
        const int fd = GetParam() ? openBeneath(web, relative) : openBeneathWithoutOpenat2(web, relative);
        if (fd < 0)
            return std::string("errno ") + strerrorname_np(errno);
        std::string text;
        char buffer[256];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof(buffer))) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        return text;
    }

    std::string root;
    std::string web;
};
}

TEST_P(OpenBeneathTest, OpensOnlyRegularFilesBelowTheFolderAndNoLinks)
{
    // A ".." is refused even where the path would end inside, as in "css/../index.htm", and so is
    // a leading "./"; a doubled slash is accepted.
    const struct { const char* path; const char* expected; } table[] = {
        {"index.htm", "index"},
        {"css/a.css", "a{}"},
        {"css//a.css", "a{}"},
        {"missing.htm", "errno ENOENT"},
        {"nowhere/a.css", "errno ENOENT"},
        {"out.txt", "errno ELOOP"},          // a link that leads out
        {"relout.txt", "errno ELOOP"},
        {"in.htm", "errno ELOOP"},           // links are not followed, also inside
        {"css", "errno EISDIR"},
        {"fifo", "errno EACCES"},            // not blocked by a pipe without writer
        {"../secret.txt", "errno EINVAL"},
        {"css/../index.htm", "errno EINVAL"},
        {"./index.htm", "errno EINVAL"},
        {"/etc/hostname", "errno EINVAL"},
        {"", "errno EINVAL"},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.expected, open(row.path)) << row.path;
    // A link in the middle of the path: refused whichever way the kernel tells it.
    for (const char* path : {"up/secret.txt", "incss/a.css"}) {
        // Followed, these paths would reach the secret file and web/css/a.css. Two errors are
        // allowed because a link in a folder's place can be reported as a link or as something
        // that is not a folder.
        const std::string answer = open(path);
        EXPECT_TRUE(answer == "errno ELOOP" || answer == "errno ENOTDIR") << path << ": " << answer;
    }
}

TEST_P(OpenBeneathTest, TheFolderItselfMayBeReachedThroughALink)
{
    // The refusal of links covers just the relative path: the folder argument may itself be a
    // link, here weblink to web.
    const std::string link = root + "/weblink";
    ASSERT_EQ(0, ::symlink(web.c_str(), link.c_str()));
    const int fd = GetParam() ? openBeneath(link, "index.htm") : openBeneathWithoutOpenat2(link, "index.htm");
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(BothWays, OpenBeneathTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two runs in the test output; googletest accepts letters,
                             // digits and underscores here.
                             return info.param ? std::string("Openat2") : std::string("ByComponent");
                         });
