/*
 * Checks P2PLog's level mapping, filtering and formatting by capturing what reaches log4cxx, and
 * splitString's cutting rules by comparing the pieces. The two groups share nothing but the test
 * program.
 */
#include "log/p2plog.h"
#include "log/tsplitstring.h"

#include "tlogcapture.h"

#include <gtest/gtest.h>

namespace {

TEST(P2PLog, MapsLevelNumbersAndFormats)
{
    struct Case { int level; const char* expected; };
    // 6 and -1 lie just outside the range on either side and have to come out as INFO.
    const Case cases[] = {{0, "TRACE"}, {1, "DEBUG"}, {2, "INFO"}, {3, "WARN"},
                          {4, "ERROR"}, {5, "FATAL"}, {6, "INFO"}, {-1, "INFO"}};
    for (const Case& c : cases) {
        // Made anew for each case, so exactly one line is expected every time.
        TLogCapture capture("Zorbel.P2P.Test", log4cxx::Level::getTrace());
        P2PLog(getLogger("Zorbel.P2P.Test"), c.level, "peer %s port %d", "abc", c.level);
        auto lines = capture.lines();
        ASSERT_EQ(1u, lines.size()) << c.level;
        EXPECT_EQ(c.expected, lines[0].level) << c.level;
        EXPECT_EQ("peer abc port " + std::to_string(c.level), lines[0].text);
    }
}

TEST(P2PLog, DisabledLevelLogsNothing)
{
    TLogCapture capture("Zorbel.P2P.Quiet", log4cxx::Level::getError());
    // With the logger at ERROR, 3 (WARN) is below the threshold and 4 (ERROR) meets it.
    P2PLog(getLogger("Zorbel.P2P.Quiet"), 3, "%s", "dropped");
    P2PLog(getLogger("Zorbel.P2P.Quiet"), 4, "%s", "kept");
    EXPECT_EQ(std::vector<std::string>{"kept"}, capture.texts());
}

TEST(P2PLog, LongTextIsNotCut)
{
    TLogCapture capture("Zorbel.P2P.Long", log4cxx::Level::getTrace());
    // Long enough to show a fixed-size buffer; the 10000 characters plus the two brackets have to
    // arrive whole.
    std::string longText(10000, 'x');
    P2PLog(getLogger("Zorbel.P2P.Long"), 2, "<%s>", longText.c_str());
    ASSERT_EQ(1u, capture.lines().size());
    EXPECT_EQ("<" + longText + ">", capture.lines()[0].text);
}

TEST(SplitString, CutsAtEveryDelimiterAndKeepsEmptyPieces)
{
    struct Case { const char* text; const char* delimiters; std::vector<std::string> pieces; };
    // The number of pieces is the number of delimiters plus one: "a..b" gives three with an empty
    // one in the middle, and an empty text gives one empty piece. In ",;" either character cuts.
    const Case cases[] = {
        {"ENC.BASE64", ".", {"ENC", "BASE64"}},
        {"", ".", {""}},
        {"a..b", ".", {"a", "", "b"}},
        {"a.", ".", {"a", ""}},
        {"a,b;c", ",;", {"a", "b", "c"}},
        {"abc", ".", {"abc"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces;
        splitString(c.text, pieces, c.delimiters);
        EXPECT_EQ(c.pieces, pieces) << c.text;
    }
}

TEST(SplitString, AppendsToWhatTheListHolds)
{
    // splitString does not clear its output, so a caller that reuses a list has to empty it first.
    std::vector<std::string> pieces{"first"};
    splitString("x.y", pieces, ".");
    EXPECT_EQ((std::vector<std::string>{"first", "x", "y"}), pieces);
}

} // namespace
