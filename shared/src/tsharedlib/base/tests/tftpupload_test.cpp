/*
 * Uploads files with TFtpUpload and checks what arrives, what is logged and which uploads must
 * fail. The fixture gives each test a fresh local folder. Tests that need the private vsftpd skip
 * with its reason when it could not be set up; the others use a port on which nothing listens.
 */
#include "base/tftpupload.h"
#include "base/tests/testsupport.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

namespace {
class FtpUploadTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempFolder(); }
    void TearDown() override { removeFolder(folder); }
    std::string folder;
};
}

TEST_F(FtpUploadTest, FileReachesTheServerAndTheLoginIsNotLogged)
{
    FtpTestServer server;
    if (!server.failure().empty())
        GTEST_SKIP() << server.failure();
    const std::string local = folder + "/runtime.log";
    std::string text;
    // The 20000 lines come to 208,890 bytes, so the file cannot travel in a single packet and a
    // lost or doubled piece would show.
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + "\n";
    writeFile(local, text);

    // Capturing starts before the upload object exists, so setting the login is covered as well as
    // the transfer.
    TLogCapture capture("Zorbel.RT.FTP");
    TFtpUpload upload(server.uploadUrl(), local, "runtime-1.log");
    upload.setLogin({"anonymous", "zorbel-secret@example.org"});
    EXPECT_TRUE(upload.upload());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both long texts on a mismatch.
    EXPECT_TRUE(fileText(server.uploadFolder() + "/runtime-1.log") == text);
    EXPECT_FALSE(capture.contains("zorbel-secret"));
}

TEST_F(FtpUploadTest, FailingUploadReportsFailure)
{
    const std::string local = folder + "/runtime.log";
    writeFile(local, "text");
    TLogCapture capture("Zorbel.RT.FTP");
    const std::string url = "ftp://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/incoming/";
    TFtpUpload upload(url, local, "runtime.log");
    EXPECT_FALSE(upload.upload());
    EXPECT_TRUE(capture.contains("could not upload: ", "ERROR"));
}

TEST_F(FtpUploadTest, RefusedByTheServerReportsFailure)
{
    FtpTestServer server;
    if (!server.failure().empty())
        GTEST_SKIP() << server.failure();
    const std::string local = folder + "/runtime.log";
    writeFile(local, "text");
    // The server's root is not writable for uploads.
    const std::string rootUrl = server.uploadUrl().substr(0, server.uploadUrl().size() - std::string("incoming/").size());
    // rootUrl is uploadUrl() without the 9 characters of "incoming/", so it still ends in the
    // slash after the port. The login works there as before; it is storing the file that the
    // server turns down.
    TFtpUpload upload(rootUrl, local, "runtime.log");
    EXPECT_FALSE(upload.upload());
}

TEST_F(FtpUploadTest, MissingLocalFileOrUnsafeRemoteNameMakesNoConnection)
{
    TLogCapture capture("Zorbel.RT.FTP");
    // Nothing listens here: a connection attempt would log a curl error.
    const std::string url = "ftp://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/";
    TFtpUpload missing(url, folder + "/missing.log", "runtime.log");
    EXPECT_FALSE(missing.upload());
    EXPECT_TRUE(capture.contains("could not open file " + folder + "/missing.log", "ERROR"));

    const std::string local = folder + "/runtime.log";
    writeFile(local, "text");
    // A way out of the folder, a line break that would begin a second FTP command, an empty name
    // and a subfolder: each has to be refused before a connection is tried.
    for (const char* name : {"../escape.log", "a\r\nDELE x", "", "sub/dir.log"}) {
        TFtpUpload upload(url, local, name);
        EXPECT_FALSE(upload.upload()) << name;
    }
    // One capture spans the whole test, so this holds for the missing file and for all four names.
    EXPECT_FALSE(capture.contains("could not upload"));
}

TEST_F(FtpUploadTest, TlsIsUsedWhenTheServerOffersItAndItsCertificateIsChecked)
{
    FtpTestServer server(true);
    if (!server.failure().empty())
        GTEST_SKIP() << server.failure();
    const std::string local = folder + "/runtime.log";
    writeFile(local, "over TLS");

    // The server refuses logins without TLS, so arriving proves TLS was used.
    TFtpUpload trusted(server.uploadUrl(), local, "tls.log");
    // A self-signed certificate is its own issuer, so the file serves as the CA file too.
    trusted.setCaFile(server.certificateFile());
    EXPECT_TRUE(trusted.upload());
    EXPECT_EQ(fileText(server.uploadFolder() + "/tls.log"), "over TLS");

    // Without trusting the self-signed certificate the upload must fail.
    TFtpUpload untrusted(server.uploadUrl(), local, "untrusted.log");
    EXPECT_FALSE(untrusted.upload());
    // Nothing of the text may have been stored: the certificate check has to fail before the data
    // is sent.
    EXPECT_EQ(fileText(server.uploadFolder() + "/untrusted.log"), "");
}
