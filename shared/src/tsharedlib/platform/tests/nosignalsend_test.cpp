/*
 * Checks over a local socket pair that TNoSignalSend::send returns 0 or an errno value and reports
 * the bytes written through its last argument.
 */
#include "platform/tnosignalsend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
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
    // The 3 from the first call must be overwritten, also on failure.
    EXPECT_EQ(sent, 0u);
    ::close(pair[0]);
}

TEST(NoSignalSend, TwoPiecesGoInOneWriteInTheirOrderAndAGonePeerAnswersTheError)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    size_t sent = 0;
    EXPECT_EQ(TNoSignalSend::send(pair[0], "abc", 3, "\x05", 1, sent), 0);
    EXPECT_EQ(sent, 4u);
    EXPECT_EQ(TNoSignalSend::send(pair[0], "", 0, "z", 1, sent), 0);
    EXPECT_EQ(sent, 1u);
    char read[8] = {};
    // Both sends are read at once: 4 + 1 = 5 bytes. The buffer has room for 8, so without
    // MSG_DONTWAIT, MSG_WAITALL would block for the other 3.
    ASSERT_EQ(::recv(pair[1], read, sizeof read, MSG_WAITALL | MSG_DONTWAIT), 5);
    EXPECT_EQ(std::string(read, 5), std::string("abc\x05z"));
    ::close(pair[1]);
    EXPECT_EQ(TNoSignalSend::send(pair[0], "abc", 3, "d", 1, sent), EPIPE) << "the default action of SIGPIPE ends the test";
    EXPECT_EQ(sent, 0u);
    ::close(pair[0]);
}
