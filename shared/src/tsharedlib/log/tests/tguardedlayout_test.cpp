/*
 * Logs through a real file appender before and after TGuardedLayout::guardAll and compares the
 * whole file. The first line shows the unguarded output; the later ones have to be masked and
 * escaped although the statements themselves do neither.
 */
#include "log/tguardedlayout.h"

#include <gtest/gtest.h>

#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {
std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}

// Whatever a statement passes in, a line of a guarded appender shows no
// secret TLogText knows and no byte that starts a line of its own.
TEST(TGuardedLayout, EveryLineOfAConfiguredAppenderIsMaskedAndEscaped)
{
    // mkstemp writes the final name into this array and creates the file; the appender reopens it
    // by name, so the descriptor is closed straight away.
    char path[] = "/tmp/zorbel-guard-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("Zorbel.Test.Guarded");
    // Keeps these lines from also going to the appenders of parent loggers.
    logger->setAdditivity(false);
    logger->setLevel(log4cxx::Level::getTrace());
    auto layout = std::make_shared<log4cxx::PatternLayout>("%p %c - %m%n");
    // The false means the file is truncated rather than appended to.
    auto appender = std::make_shared<log4cxx::FileAppender>(layout, path, false);
    logger->addAppender(appender);

    // Logged before guarding, so its newline reaches the file raw and splits the message over two
    // lines.
    LOG4CXX_INFO(logger, "before\nthe guard");
    TGuardedLayout::guardAll();
    // Repeated on purpose: the expected text has to hold after a second call as well.
    TGuardedLayout::guardAll();
    LOG4CXX_INFO(logger, "loading /TFile1/index.htm?session=1234 for /Session/1234/Contacts");
    LOG4CXX_TRACE(logger, "<Login><Pwd>hunter2</Pwd></Login>\n2024-01-01 FATAL forged\x1b[2K");
    logger->removeAppender(appender);
    // Closed before the file is read, so buffered output is in it.
    appender->close();

    EXPECT_EQ("INFO Zorbel.Test.Guarded - before\nthe guard\n"
              "INFO Zorbel.Test.Guarded - loading /TFile1/index.htm?session=*** for /Session/***/Contacts\n"
              "TRACE Zorbel.Test.Guarded - <Login><Pwd>***</Pwd></Login>\\n2024-01-01 FATAL forged\\x1b[2K\n",
              readAll(path));
    std::remove(path);
}
