#include "base/topenfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The check's number (0: every check held) from a child process, whose
// limits do not touch the test's own.
int inChild(const std::function<int()>& checks)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(checks());
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool setSoftLimit(rlim_t soft)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_max < soft)
        return false;
    files.rlim_cur = soft;
    return ::setrlimit(RLIMIT_NOFILE, &files) == 0;
}

int openNull()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}
}

TEST(TOpenFiles, TheSoftLimitIsRaisedToTheHardOneAndTheStartLimitKeptForChildren)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max <= 64 || files.rlim_max == RLIM_INFINITY)
        GTEST_SKIP() << "no hard limit above 64 to raise to";
    EXPECT_EQ(inChild([&] {
                  rlimit start{};
                  if (!setSoftLimit(64) || TOpenFiles::limit() != 64 || TOpenFiles::startLimits(start))
                      return 1;
                  if (!TOpenFiles::raiseLimit() || TOpenFiles::limit() != static_cast<long>(files.rlim_max))
                      return 2;
                  if (TOpenFiles::startLimit() != 64 || !TOpenFiles::startLimits(start) || start.rlim_cur != 64 ||
                      start.rlim_max != files.rlim_max)
                      return 3;
                  // A second raise keeps what the process started with.
                  if (!TOpenFiles::raiseLimit() || TOpenFiles::startLimit() != 64)
                      return 4;
                  return inChild([] {
                             TOpenFiles::restoreStartLimits();
                             return TOpenFiles::limit() == 64 ? 0 : 1;
                         }) == 0
                             ? 0
                             : 5;
              }),
              0);
}

TEST(TOpenFiles, CountsTheOpenFiles)
{
    const long before = TOpenFiles::count();
    ASSERT_GT(before, 2);
    int opened[5];
    for (int& file : opened)
        file = openNull();
    EXPECT_EQ(TOpenFiles::count(), before + 5);
    for (const int file : opened)
        ::close(file);
    EXPECT_EQ(TOpenFiles::count(), before);
}

// Strangers get a file only while a quarter of the limit stays free; at the
// limit itself nothing can be counted, and the caller's own attempt tells.
TEST(TOpenFiles, StrangersLeaveAQuarterOfTheLimit)
{
    EXPECT_EQ(TOpenFiles::reserve(1024), 256);
    EXPECT_EQ(inChild([] {
                  const long open = TOpenFiles::count();
                  // A limit of four times what is open: the reserve is as much again.
                  if (!setSoftLimit(static_cast<rlim_t>(4 * open)) || TOpenFiles::reserve(4 * open) != open)
                      return 1;
                  while (TOpenFiles::count() < 3 * open - 1)
                      if (openNull() < 0)
                          return 2;
                  if (!TOpenFiles::roomForStrangers())
                      return 3;
                  if (openNull() < 0 || TOpenFiles::roomForStrangers())
                      return 4;
                  while (openNull() >= 0) {
                  }
                  return TOpenFiles::count() == -1 && TOpenFiles::roomForStrangers() ? 0 : 5;
              }),
              0);
}

// A count taken far from the edge serves the calls after it with the files
// the port took since added, so they never let a stranger past the reserve:
// near the edge every call counts anew.
TEST(TOpenFiles, ACountFarFromTheEdgeHidesNothingNearIt)
{
    EXPECT_EQ(inChild([] {
                  const long open = TOpenFiles::count();
                  if (!setSoftLimit(static_cast<rlim_t>(8 * open)))
                      return 1;
                  if (!TOpenFiles::roomForStrangers())
                      return 2;
                  // The edge: 6 * open - 1 open, a quarter of 8 * open kept.
                  while (TOpenFiles::count() < 6 * open - 2) {
                      if (openNull() < 0)
                          return 3;
                      TOpenFiles::portOpened();
                  }
                  if (!TOpenFiles::roomForStrangers())
                      return 4;
                  if (openNull() < 0 || !TOpenFiles::roomForStrangers())
                      return 5;
                  return openNull() >= 0 && !TOpenFiles::roomForStrangers() ? 0 : 6;
              }),
              0);
}
