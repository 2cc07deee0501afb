#include "command/tlinkjunk.h"

#include "command/tcommandmsgbase.h"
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

std::string why(const char* found)
{
    return found ? found : "taken";
}
}

// One rule for the reader that does not parse and the receiver that does:
// what the first finds junk, the second finds junk for the same reason, and
// only a parse tells the rest.
TEST(TLinkJunk, OneRuleJudgesWithAndWithoutAParse)
{
    struct Case
    {
        std::string bytes;
        const char* unparsed;
        const char* parsed;
    };
    const Case cases[] = {
        {std::string(), "empty", "empty"},
        {std::string(1, '\0'), "empty", "empty"},
        {std::string("\0<TMsg/>", 8), "empty", "empty"},
        {std::string(" \r\n\t") + '\0', "no XML", "no XML"},
        {std::string("not xml") + '\0', "no XML", "no XML"},
        {"\xEF\xBB\xBF" + std::string(1, '\0'), "no XML", "no XML"},
        {"\xEF\xBB\xBFx" + std::string(1, '\0'), "no XML", "no XML"},
        {std::string("<TMsg/>"), "taken", "taken"},  // no NUL within the length: the text ends there
        {std::string("<unclosed") + '\0', "taken", "no XML"},
        {std::string("<TMsg>") + '\0', "taken", "no XML"},
        {std::string("<a/>") + '\0', "taken", "no message envelope"},
        {std::string("<TMsg Type=\"/Login\"/>") + '\0', "taken", "taken"},
        {"\xEF\xBB\xBF \n<TMsg><TReq Type=\"/Hello\"/></TMsg>" + std::string(1, '\0'), "taken", "taken"},
        {std::string("<?xml version=\"1.0\"?><TMsg/>") + '\0' + "after", "taken", "taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.unparsed, why(TLinkJunk::judge(c.bytes.data(), c.bytes.size())));
        TCommandMsgBase message;
        EXPECT_EQ(c.parsed, why(TLinkJunk::judge(c.bytes.data(), c.bytes.size(), &message)));
    }
}

// What the line shows of a message: its first bytes, escaped, secrets masked,
// cut at the most it shows.
TEST(TLinkJunk, TheLineShowsTheFirstBytesEscaped)
{
    struct Case
    {
        std::string bytes;
        std::string why;
        std::string shown;
    };
    const Case cases[] = {
        {std::string("a\nb\x1b[2J\0", 8), "no XML", "a\\nb\\x1b[2J\\x00"},
        {std::string("<Pwd>hunter2</Pwd>") + '\0', "no message envelope", "<Pwd>***</Pwd>\\x00"},
        {std::string(200, 'x') + '\0', "no XML", std::string(TLinkJunk::ShownBytes, 'x') + "..."},
    };
    for (const Case& c : cases) {
        TLogCapture capture(kLogger);
        TLinkJunk junk(getLogger(kLogger));
        TCommandMsgBase message;
        EXPECT_TRUE(junk.drop(c.bytes.data(), c.bytes.size(), &message));
        const std::string line = "message dropped: " + c.why + ", its first bytes \"" + c.shown +
                                 "\" (1 message dropped since the last report)";
        EXPECT_EQ(capture.texts(), std::vector<std::string>{line});
    }
    TLogCapture capture(kLogger);
    TLinkJunk junk(getLogger(kLogger));
    const std::string envelope = std::string("<TMsg/>") + '\0';
    TCommandMsgBase message;
    EXPECT_FALSE(junk.drop(envelope.data(), envelope.size(), &message));
    EXPECT_EQ("TMsg", message.rootName()) << "an envelope is parsed once, for its listeners";
    EXPECT_TRUE(capture.lines().empty()) << capture.all();
}

// A burst costs one line; the next line once the period has passed counts
// every message since the last one.
TEST(TLinkJunk, ABurstIsOneLineAndTheNextCountsIt)
{
    TLogCapture capture(kLogger);
    TLinkJunk junk(getLogger(kLogger));
    const std::string nul(1, '\0');
    {
        Scale slow(1000);
        for (int i = 0; i < 100000; ++i)
            junk.drop(nul.data(), nul.size());
        EXPECT_EQ(1u, capture.lines().size()) << capture.all();
    }
    Scale fast(1e-6);
    junk.drop(nul.data(), nul.size());
    ASSERT_EQ(2u, capture.lines().size()) << capture.all();
    EXPECT_EQ("message dropped: empty, its first bytes \"\\x00\" (100000 messages dropped since the last report)",
              capture.texts().back());
    EXPECT_EQ("WARN", capture.lines().back().level);
}
