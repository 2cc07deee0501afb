// The upgrade: its signature check, and a download that fails on its own
// thread and brings the prompt back with the failure stored.
#include "coretestsupport.h"
#include "taskfsmfakes.h"

#include "base/ttimings.h"
#include "core/tupgradesignature.h"
#include "platform/tappdatafolder.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <apr_time.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using KeyPtr = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

KeyPtr makeKey()
{
    // A failed key generation gives an empty pointer, for which EVP_PKEY_free is not called; the
    // tests that need certainty assert on the pointer before using it.
    return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
}

// Replaces whatever the path held, since an output stream opened this way truncates. The temporary
// stream is closed at the end of the statement, so the bytes are in the file before the caller
// reads, signs or runs it. Binary mode keeps the content byte for byte, which a signature depends
// on.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

void writePublicKey(EVP_PKEY* key, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    // A fatal assertion leaves this helper alone, not the test that called it. It is also why the
    // helper has to return void.
    ASSERT_NE(nullptr, file);
    PEM_write_PUBKEY(file, key);
    std::fclose(file);
}

// Signs with SHA-256 in one shot. The result is raw signature bytes, including possible zeros, so
// it has to travel as a std::string with its length and not as a C string.
std::string sign(EVP_PKEY* key, const std::string& data)
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key);
    size_t length = 0;
    // With a null output buffer this call signs nothing and just reports the largest size the
    // signature can have, which sizes the buffer for the second call.
    EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string signature(length, '\0');
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(&signature[0]), &length,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // A DER-encoded ECDSA signature varies in length. For P-256 the first call reports 72, while
    // the second may write 70 or 71 and updates length, so the unused tail has to be cut off
    // before the bytes are stored.
    signature.resize(length);
    return signature;
}
}

TEST(UpgradeSignatureTest, OnlyTheUntouchedProgramWithThePublishersSignatureVerifies)
{
    const std::string folder = testDataRootFolder();
    KeyPtr publisher = makeKey();
    KeyPtr other = makeKey();
    ASSERT_TRUE(publisher && other);
    writePublicKey(publisher.get(), folder + "/publisher.pem");
    writePublicKey(other.get(), folder + "/other.pem");
    const std::string program = "#!/bin/sh\necho upgraded\n";
    writeFile(folder + "/prog", program);
    writeFile(folder + "/prog.sig", sign(publisher.get(), program));
    writeFile(folder + "/bad.sig", sign(other.get(), program));
    // Keeps the signed bytes as a prefix and appends a line, so a check that covered just the
    // start of the file would wrongly accept it.
    writeFile(folder + "/changed", program + "rm -rf ~\n");

    struct Case
    {
        const char* file;
        const char* signature;
        const char* key;
        bool expected;
    };
    // The first row is the one good combination, and the others depart from it in a single column.
    // In the second row, for instance, the signature and key are right but the file has one line
    // more than was signed. The last row offers the program's own text as the signature, so a
    // readable file in the wrong format must be refused as well.
    const Case cases[] = {
        {"prog", "prog.sig", "publisher.pem", true},
        {"changed", "prog.sig", "publisher.pem", false},
        {"prog", "bad.sig", "publisher.pem", false},
        {"prog", "prog.sig", "other.pem", false},
        {"prog", "missing.sig", "publisher.pem", false},
        {"prog", "prog.sig", "missing.pem", false},
        {"prog", "prog", "publisher.pem", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, TUpgradeSignature::verify(folder + "/" + c.file, folder + "/" + c.signature,
                                                        folder + "/" + c.key))
            << c.file << " " << c.signature << " " << c.key;
    EXPECT_FALSE(TUpgradeSignature::verify(folder + "/prog", folder + "/prog.sig", ""));
}

// Serves a program and its signature from memory instead of the network.
class ServingEnvironment : public FakeTaskEnvironment
{
public:
    using FakeTaskEnvironment::FakeTaskEnvironment;
    bool download(const std::string& url, const std::string& path,
                  const std::function<void(int)>& progress) override
    {
        if (!serve)
            return TTaskFsm::Environment::download(url, path, progress);
        // The length test comes first because size() - 4 would wrap around for a shorter address
        // and make compare throw. An address ending in "/ZorbelUpgrade.sig" gets the signature,
        // "/ZorbelUpgrade" gets the program.
        const bool signature = url.size() > 4 && url.compare(url.size() - 4, 4, ".sig") == 0;
        const std::string& body = signature ? signatureText : program;
        writeFile(path, body);
        if (progress)
            progress(static_cast<int>(body.size()));
        return true;
    }
    std::string program;
    std::string signatureText;
    // Off: the real transfer.
    bool serve = true;
};

class UpgradeDownloadTest : public AccountTest
{
protected:
    // The environment keeps a reference to the account manager, so the manager has to exist first.
    // The old time scale is read before it is overwritten, as it is shared by the whole process
    // and TearDown has to put it back.
    void SetUp() override
    {
        AccountTest::SetUp();
        accounts.reset(new TAccountMgr());
        env = std::make_shared<ServingEnvironment>(*accounts);
        env->folder = testDataRootFolder() + "/upgrade";
        TTaskFsm::setEnvironment(env);
        oldScale = TTimings::scale();
        TTimings::setScale(0.01);
    }
    void TearDown() override
    {
        TTaskFsm::setEnvironment(nullptr);
        TTimings::setScale(oldScale);
    }

    // Runs the machine from the prompt, answers "now" and waits for the prompt again.
    std::vector<int> downloadFrom(const std::string& url)
    {
        TUpgradeInfoXML info;
        info.newVersion.set(true);
        info.url = url;
        accounts->storeUpgradeInfo(info);
        // States from an earlier call would count towards the three awaited below and end the wait
        // too soon.
        env->reported.clear();
        TTaskFsm fsm("User0001", nullptr, TTaskFsm::UPGRADE_PROMPT);
        fsm.start();
        TUserUpgradeResponseXML answer;
        answer.now.set(true);
        fsm.postEvent(std::unique_ptr<TTaskFsm::TaskEvent>(new TTaskFsm::UpgradeUserResponseEvent(answer)));
        // Ends when a third state is reported, or after 500 sleeps of 10 ms, about five seconds. A
        // timeout is not reported here: the caller gets a shorter list and its comparison fails.
        for (int i = 0; i < 500 && env->states().size() < 3; ++i)
            apr_sleep(10000);
        fsm.stop();
        return env->states();
    }

    // Declared before env, so it is destroyed after it; env refers to this object.
    std::unique_ptr<TAccountMgr> accounts;
    std::shared_ptr<ServingEnvironment> env;
    double oldScale = 1;
};

TEST_F(UpgradeDownloadTest, SignedProgramIsKeptAndTheInstallPromptFollows)
{
    KeyPtr publisher = makeKey();
    env->key = testDataRootFolder() + "/publisher-ok.pem";
    writePublicKey(publisher.get(), env->key);
    env->program = "#!/bin/sh\necho new\n";
    env->signatureText = sign(publisher.get(), env->program);
    const std::vector<int> states = downloadFrom("https://updates.example/ZorbelUpgrade");
    EXPECT_EQ((std::vector<int>{TTaskFsm::UPGRADE_PROMPT, TTaskFsm::DOWNLOAD_PROGRESS, TTaskFsm::INSTALL_PROMPT}),
              states);
    TUpgradeInfoXML info;
    accounts->getUpgradeInfo(info);
    EXPECT_FALSE(info.dnFail.get());
    // downloadFrom stored this flag as true, so the successful download must have cleared it.
    EXPECT_FALSE(info.newVersion.get());
    struct stat status;
    ASSERT_EQ(0, ::stat((env->folder + "/ZorbelUpgrade").c_str(), &status));
    // The mask drops the file type bits that st_mode also carries. What remains must be exactly
    // read, write and execute for the owner.
    EXPECT_EQ(0700u, status.st_mode & 0777);
}

TEST_F(UpgradeDownloadTest, ProgramSignedByAnotherKeyIsDeletedAndCountsAsFailure)
{
    KeyPtr publisher = makeKey();
    KeyPtr intruder = makeKey();
    env->key = testDataRootFolder() + "/publisher-bad.pem";
    writePublicKey(publisher.get(), env->key);
    env->program = "#!/bin/sh\necho evil\n";
    // A well-formed signature over exactly the served bytes; the key is the single thing wrong
    // with it.
    env->signatureText = sign(intruder.get(), env->program);
    const std::vector<int> states = downloadFrom("https://updates.example/ZorbelUpgrade");
    EXPECT_EQ((std::vector<int>{TTaskFsm::UPGRADE_PROMPT, TTaskFsm::DOWNLOAD_PROGRESS, TTaskFsm::UPGRADE_PROMPT}),
              states);
    TUpgradeInfoXML info;
    accounts->getUpgradeInfo(info);
    EXPECT_TRUE(info.dnFail.get());
    EXPECT_NE(0, ::access((env->folder + "/ZorbelUpgrade").c_str(), F_OK));
}

TEST_F(UpgradeDownloadTest, PlainAddressIsADownloadFailure)
{
    const std::vector<int> states = downloadFrom("http://127.0.0.1:1/ZorbelUpgrade");
    EXPECT_EQ((std::vector<int>{TTaskFsm::UPGRADE_PROMPT, TTaskFsm::DOWNLOAD_PROGRESS, TTaskFsm::UPGRADE_PROMPT}),
              states);
    TUpgradeInfoXML info;
    accounts->getUpgradeInfo(info);
    EXPECT_TRUE(info.dnFail.get());
    // Unlike after a successful download, the flag survives a failure.
    EXPECT_TRUE(info.newVersion.get());
}

TEST_F(UpgradeDownloadTest, UnreachableServerIsADownloadFailureInAPrivateFolder)
{
    // Sends the request to the real transfer, which tries port 1 of this machine, where normally
    // nothing listens, so the connection is refused without leaving the host.
    env->serve = false;
    const std::vector<int> states = downloadFrom("https://127.0.0.1:1/ZorbelUpgrade");
    EXPECT_EQ((std::vector<int>{TTaskFsm::UPGRADE_PROMPT, TTaskFsm::DOWNLOAD_PROGRESS, TTaskFsm::UPGRADE_PROMPT}),
              states);
    TUpgradeInfoXML info;
    accounts->getUpgradeInfo(info);
    EXPECT_TRUE(info.dnFail.get());
    struct stat status;
    ASSERT_EQ(0, ::stat(env->folder.c_str(), &status));
    EXPECT_EQ(0700u, status.st_mode & 0777);
    EXPECT_NE(0, ::access((env->folder + "/ZorbelUpgrade").c_str(), F_OK));
}

TEST_F(UpgradeDownloadTest, ProgramWhoseSignatureNoLongerVerifiesIsNotLaunched)
{
    std::string freeBusy;
    ASSERT_TRUE(accounts->addUser("User0001", account("ann@example.com", "pw"), freeBusy));
    KeyPtr publisher = makeKey();
    // Sits beside the upgrade folder as "upgrade-key.pem", because the folder itself is not
    // created until two lines further down.
    env->key = env->folder + "-key.pem";
    writePublicKey(publisher.get(), env->key);
    ASSERT_TRUE(TAppDataFolder::makeDirectories(env->folder, 0700));
    const std::string program = env->folder + "/ZorbelUpgrade";
    writeFile(program, "#!/bin/sh\n");
    writeFile(program + ".sig", sign(publisher.get(), "#!/bin/sh\n"));
    // The machine is never started. launchUpgrade runs on the test's own thread, so the log can be
    // checked right after it without waiting.
    TTaskFsm fsm("User0001", nullptr, TTaskFsm::INSTALL_PROMPT);
    fsm.launchUpgrade();
    EXPECT_EQ(std::vector<std::string>{"run " + program}, env->web->all());

    env->web->clear();
    // The signature file stays as it was, so it now belongs to different content. The same call
    // that launched the program a moment ago must refuse it, delete it and store the failure.
    writeFile(program, "#!/bin/sh\nexit 1\n");
    fsm.launchUpgrade();
    EXPECT_TRUE(env->web->all().empty());
    EXPECT_NE(0, ::access(program.c_str(), F_OK));
    TUpgradeInfoXML info;
    accounts->getUpgradeInfo(info);
    EXPECT_TRUE(info.dnFail.get());
}

TEST_F(UpgradeDownloadTest, TheInstallerIsStartedDirectlyAndTheProgramEnds)
{
    ASSERT_TRUE(TAppDataFolder::makeDirectories(env->folder, 0700));
    const std::string missing = env->folder + "/missing";
    {
        TLogCapture errors("Zorbel.RT.TSKFSM");
        // The qualified name bypasses the fake's override, which would merely log the path. When
        // the start fails the call returns, so it can run in the test process itself.
        env->TTaskFsm::Environment::runUpgradeProgram(missing);
        EXPECT_TRUE(errors.contains("could not start the upgrade program", "ERROR")) << errors.all();
    }

    // Its own path is its only argument, never read by a shell.
    const std::string installer = env->folder + "/installer; touch injected";
    const std::string marker = env->folder + "/ran";
    // The script writes its argument count and its own path, so a direct start leaves "0:"
    // followed by the whole installer path, semicolon included.
    writeFile(installer, "#!/bin/sh\necho \"$#:$0\" > '" + marker + "'\n");
    // A file written through a stream has no execute permission, and without it the start would
    // fail.
    ASSERT_EQ(0, ::chmod(installer.c_str(), 0700));
    // Forked here, so that the installer writes where this process looks.
    GTEST_FLAG_SET(death_test_style, "fast");
    // A successful start ends the calling process, so it has to happen in a child, whose exit code
    // must be 0.
    EXPECT_EXIT(env->TTaskFsm::Environment::runUpgradeProgram(installer), ::testing::ExitedWithCode(0), "");
    // The installer runs on independently of the child that has just exited, so its output may
    // come later. A missing, empty or half-written file simply counts as not yet.
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream ran(marker);
        std::string line;
        return std::getline(ran, line) && line == "0:" + installer;
    }));
    EXPECT_NE(0, ::access((env->folder + "/injected").c_str(), F_OK));
}
