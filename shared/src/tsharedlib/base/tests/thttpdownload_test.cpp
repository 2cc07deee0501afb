#include "base/thttpdownload.h"
#include "base/tests/testsupport.h"
#include "platform/tsystemproxy.h"
#include "tlogcapture.h"
#include "tloopbackserverprocess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <vector>

namespace {
struct Progress {
    std::vector<int> pieces;
    int completions = 0;
};

class Observer : public THttpDownload::ProgressObserver
{
public:
    explicit Observer(Progress& progress) : _progress(progress) {}
    void onProgress(int bytes) override { _progress.pieces.push_back(bytes); }
    void onComplete() override { ++_progress.completions; }

private:
    Progress& _progress;
};

bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

class HttpDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempFolder(); }
    void TearDown() override { removeFolder(folder); }

    bool download(const std::string& url, Progress& progress)
    {
        THttpDownload download(url, target());
        download.addObserver(std::make_unique<Observer>(progress));
        return download.download();
    }
    std::string target() const { return folder + "/installer.bin"; }

    std::string folder;
    HttpTestServer server;
};
}

TEST_F(HttpDownloadTest, BodyLandsWholeWithProgressPerPiece)
{
    std::string body;
    for (int i = 0; i < 10000; ++i)
        body.push_back(static_cast<char>(i * 7));
    server.setAnswer("/installer", {200, "", body});
    Progress progress;
    ASSERT_TRUE(download(server.url("/installer"), progress));
    EXPECT_TRUE(fileText(target()) == body);
    int sum = 0;
    for (int piece : progress.pieces) {
        EXPECT_GT(piece, 0);
        sum += piece;
    }
    EXPECT_EQ(sum, 10000);
    EXPECT_GT(progress.pieces.size(), 1u);
    EXPECT_EQ(progress.completions, 1);
}

TEST_F(HttpDownloadTest, FailuresLeaveNoFileAndStillComplete)
{
    server.setAnswer("/moved", {302, "Location: /elsewhere\r\n", "redirect body"});
    server.setAnswer("/missing", {404, "", "error page"});
    server.setAnswer("/broken", {500, "", "server error"});
    server.setAnswer("/elsewhere", {200, "", "should not be fetched"});
    const std::string refused = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/x";
    for (const std::string& url : {server.url("/moved"), server.url("/missing"), server.url("/broken"), refused}) {
        writeFile(target(), "old contents");
        Progress progress;
        TLogCapture capture("Zorbel.RT.HTPDN");
        EXPECT_FALSE(download(url, progress)) << url;
        EXPECT_FALSE(exists(target())) << url;
        EXPECT_EQ(progress.completions, 1) << url;
        EXPECT_FALSE(capture.lines().empty()) << url;
    }
}

TEST_F(HttpDownloadTest, RefusedConnectionLogsTheCurlError)
{
    TLogCapture capture("Zorbel.RT.HTPDN");
    Progress progress;
    EXPECT_FALSE(download("http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/x", progress));
    EXPECT_TRUE(capture.contains("curl error downloading file:", "ERROR"));
}

TEST_F(HttpDownloadTest, OtherSchemesAreRefused)
{
    const std::string secret = folder + "/secret.txt";
    writeFile(secret, "secret");
    Progress progress;
    EXPECT_FALSE(download("file://" + secret, progress));
    EXPECT_FALSE(exists(target()));
}

TEST_F(HttpDownloadTest, TheProxyIsUsedAndItsCredentialsAreNotLogged)
{
    // The test server stands in for the proxy: a proxied request names the
    // full URL as its path.
    const std::string url = "http://zorbel-upgrade.invalid/installer";
    server.setAnswer(url, {200, "", "via proxy"});
    TLogCapture capture("Zorbel.RT.HTPDN", log4cxx::Level::getDebug());
    Progress progress;
    THttpDownload download(url, target());
    download.setProxy("http://user:hunter2@127.0.0.1:" + std::to_string(server.port()));
    download.addObserver(std::make_unique<Observer>(progress));
    ASSERT_TRUE(download.download());
    EXPECT_EQ(fileText(target()), "via proxy");
    EXPECT_TRUE(capture.contains("Using HTTP proxy value:", "DEBUG"));
    EXPECT_FALSE(capture.contains("hunter2"));
}

TEST_F(HttpDownloadTest, WithoutAProxyOfItsOwnTheSystemSettingIsUsed)
{
    const std::string url = "http://zorbel-upgrade.invalid/installer";
    server.setAnswer(url, {200, "", "via the system proxy"});
    TSystemProxy::setConfigured("http://127.0.0.1:" + std::to_string(server.port()));
    Progress progress;
    const bool downloaded = download(url, progress);
    TSystemProxy::setConfigured("");
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(fileText(target()), "via the system proxy");
}

TEST_F(HttpDownloadTest, HttpsChecksTheServerCertificate)
{
    // openssl's own test server, serving this test's folder over HTTPS with a
    // self-signed certificate that nobody trusts.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout '" + folder + "/key.pem' -out '" +
                                folder + "/cert.pem' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "openssl could not make a test certificate";
    writeFile(folder + "/served.bin", "served over TLS");
    bool downloaded = false;
    TLogCapture capture("Zorbel.RT.HTPDN");
    Progress progress;
    {
        // -WWW serves the folder it runs in.
        TLoopbackServerProcess server([&](uint16_t port) {
            return std::vector<std::string>{"env", "-C", folder, "openssl", "s_server", "-quiet", "-WWW", "-accept",
                                            "127.0.0.1:" + std::to_string(port), "-cert", "cert.pem", "-key",
                                            "key.pem"};
        });
        ASSERT_TRUE(server.ready()) << "openssl s_server did not start";
        downloaded = download("https://127.0.0.1:" + std::to_string(server.port()) + "/served.bin", progress);
    }
    EXPECT_FALSE(downloaded);
    // 60: the peer's certificate could not be verified.
    EXPECT_TRUE(capture.contains("curl error downloading file:60"));
    EXPECT_FALSE(exists(target()));
    EXPECT_EQ(progress.completions, 1);
}
