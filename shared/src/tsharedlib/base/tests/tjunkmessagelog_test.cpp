#include "base/tjunkmessagelog.h"

#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct Scale
{
    explicit Scale(double factor) { TTimings::setScale(factor); }
    ~Scale() { TTimings::setScale(old); }
    const double old = TTimings::scale();
};

const char* const kLogger = "Zorbel.Test.Junk";
}

// What the line shows of a message: its first bytes, escaped, secrets masked,
// cut at the most it shows.
TEST(TJunkMessageLog, TheLineShowsTheFirstBytesEscaped)
{
    struct Case
    {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {std::string(1, '\0'), "\\x00"},
        {std::string("a\nb\x1b[2J\0", 8), "a\\nb\\x1b[2J\\x00"},
        {std::string("<Pwd>hunter2</Pwd>") + '\0', "<Pwd>***</Pwd>\\x00"},
        {std::string(200, 'x') + '\0', std::string(TJunkMessageLog::ShownBytes, 'x') + "..."},
    };
    for (const Case& c : cases) {
        TLogCapture capture(kLogger);
        TJunkMessageLog junk(getLogger(kLogger));
        junk.dropped(c.bytes.data(), c.bytes.size(), "no XML");
        EXPECT_EQ(capture.texts(), std::vector<std::string>{"message dropped: no XML, its first bytes \"" + c.shown +
                                                            "\" (1 message dropped since the last report)"});
    }
}

// A burst costs one line; the next line once the period has passed counts
// every message since the last one.
TEST(TJunkMessageLog, ABurstIsOneLineAndTheNextCountsIt)
{
    TLogCapture capture(kLogger);
    TJunkMessageLog junk(getLogger(kLogger));
    const std::string nul(1, '\0');
    {
        Scale slow(1000);
        for (int i = 0; i < 100000; ++i)
            junk.dropped(nul.data(), nul.size(), "empty");
        EXPECT_EQ(1u, capture.lines().size()) << capture.all();
    }
    Scale fast(1e-6);
    junk.dropped(nul.data(), nul.size(), "empty");
    ASSERT_EQ(2u, capture.lines().size()) << capture.all();
    EXPECT_EQ("message dropped: empty, its first bytes \"\\x00\" (100000 messages dropped since the last report)",
              capture.texts().back());
    EXPECT_EQ("WARN", capture.lines().back().level);
}
