/*
 * Checks how uploaded log files are named and what the uploader writes to its own log. The second
 * test starts overlapping uploads on the shared logger, waits for them, then reads the captured
 * lines.
 */
#include "core/tlogger.h"

#include "tlogcapture.h"

#include <gtest/gtest.h>

TEST(RuntimeLoggerTest, RemoteNamesShareTheTimeAndCountFromOne)
{
    EXPECT_EQ(TLogger::remoteName("ann@example.com", 1700000000, 1), "ann@example.com_1700000000_1");
    EXPECT_EQ(TLogger::remoteName("ann@example.com", 1700000000, 2), "ann@example.com_1700000000_2");
}

TEST(RuntimeLoggerTest, MissingLogFilesAreReportedAndTheLoginNeverLogged)
{
    TLogger& logger = TLogger::instance();
    EXPECT_EQ(logger.getLogFileName(), "-");
    TLogger::Settings settings;
    // The loopback address keeps a connection attempt on this machine.
    settings.server = "127.0.0.1:1";
    settings.login.user = "uploader-name";
    settings.login.password = "upload-secret";
    logger.setSettings(settings);
    TLogCapture ftp("Zorbel.RT.FTP");
    for (int round = 0; round < 2; ++round) {
        logger.uploadLogs("ann@example.com");
        logger.uploadLogs("ann@example.com"); // dropped or after the first: never two at once
        logger.waitForUpload();
    }
    std::size_t missing = 0;
    for (const std::string& line : ftp.texts()) {
        if (line.find("could not open file ") != std::string::npos)
            ++missing;
        EXPECT_EQ(line.find("upload-secret"), std::string::npos);
        EXPECT_EQ(line.find("uploader-name"), std::string::npos);
    }
    // Each round runs at least one upload and each upload misses two files, so two rounds give 2 *
    // 2 = 4 lines or more, in pairs.
    EXPECT_GE(missing, 4u);
    EXPECT_EQ(missing % 2, 0u);
    EXPECT_FALSE(logger.isUploading());
}
