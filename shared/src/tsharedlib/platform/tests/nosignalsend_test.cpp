#include "platform/tnosignalsend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

TEST(NoSignalSend, WritingToAGonePeerAnswersTheErrorInsteadOfEndingTheProcess)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    size_t sent = 0;
    EXPECT_EQ(TNoSignalSend::send(pair[0], "abc", 3, sent), 0);
    EXPECT_EQ(sent, 3u);
    ::close(pair[1]);
    EXPECT_EQ(TNoSignalSend::send(pair[0], "abc", 3, sent), EPIPE) << "the default action of SIGPIPE ends the test";
    EXPECT_EQ(sent, 0u);
    ::close(pair[0]);
}
