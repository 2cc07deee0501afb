/*
 * Takes an upgrade from the user's consent to the running installer. The prompt state moves to the
 * download state, whose entry starts a thread that fetches the program and its signature and
 * verifies them. The thread reports back with a posted event, and success leads to the install
 * prompt, which launches the program or marks it for later. The stored TUpgradeInfoXML carries the
 * flags between these steps, so each step reads it, changes its own fields and stores it again.
 * The file is verified after the download and once more before it runs.
 */
#include "core/ttaskfsm.h"

#include "base/thttpdownload.h"
#include "base/tprocess.h"
#include "common/truntimesettings.h"
#include "core/taccountmgr.h"
#include "core/truntimeroot.h"
#include "core/tupgradesignature.h"
#include "platform/tappdatafolder.h"
#include "platform/tprivatefolder.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* const kProgramName = "ZorbelUpgrade";

std::string programPath(const std::string& folder)
{
    // The name is fixed, so a launch after a restart finds the program that an earlier run
    // downloaded.
    return folder + "/" + kProgramName;
}

// The folder must be a directory of this user that nobody else can enter.
bool privateFolder(const std::string& folder)
{
    return !folder.empty() && TPrivateFolder::makePrivateFolder(folder);
}

void removeDownload(const std::string& path)
{
    // The program and its signature go together. A file that does not exist just makes remove
    // fail, and that result is ignored on purpose, since the goal is already met.
    std::remove(path.c_str());
    std::remove((path + ".sig").c_str());
}
}

// Counts the bytes received and shows them as the machine's progress.
class TTaskFsm::DownloadProgressState::NotifyUIOfProgress
{
public:
    NotifyUIOfProgress(int32_t expected, TTaskFsm& machine) : _expected(expected), _machine(machine) {}
    void onProgress(int bytes)
    {
        // bytes is the size of the latest piece, not a running total. With 10000 expected, two
        // pieces of 4096 show 4096 and then 8192 of 10000. This is called on the download thread.
        _received += bytes;
        _machine.setProgress(_received);
        _machine.setProgressTotal(_expected);
        _machine.setProgressLabel("Upgrade");
    }

private:
    int32_t _expected;
    TTaskFsm& _machine;
    int32_t _received = 0;
};

namespace {
class ProgressAdapter : public THttpDownload::ProgressObserver
{
public:
    explicit ProgressAdapter(std::function<void(int)> progress) : _progress(std::move(progress)) {}
    void onProgress(int bytes) override
    {
        // The signature is fetched without a progress function, and calling an empty std::function
        // would throw.
        if (_progress)
            _progress(bytes);
    }
    void onComplete() override {}

private:
    std::function<void(int)> _progress;
};
}

// ---- Environment defaults of the upgrade

bool TTaskFsm::Environment::download(const std::string& url, const std::string& path,
                                     const std::function<void(int bytes)>& progress)
{
    // Blocks until the transfer ends, so it belongs on the download thread. The transfer is handed
    // ownership of the observer.
    THttpDownload transfer(url, path);
    transfer.addObserver(std::unique_ptr<THttpDownload::ProgressObserver>(new ProgressAdapter(progress)));
    return transfer.download();
}

std::string TTaskFsm::Environment::upgradeFolder()
{
    const std::string root = TAppDataFolder::localAppData(true);
    // An unknown root gives an empty string and not a path directly below "/". Both users of the
    // folder refuse an empty one.
    return root.empty() ? std::string() : root + "/Zorbel/Upgrade";
}

std::string TTaskFsm::Environment::upgradePublisherKey()
{
    // The result is used as the path of a PEM public key file; if it is empty, verification fails
    // and no upgrade is accepted.
    return TRuntimeSettings::value("upgradePublisherKey", "ZORBEL_UPGRADE_PUBLISHER_KEY");
}

void TTaskFsm::Environment::runUpgradeProgram(const std::string& path)
{
    // Never destroyed once started (that would kill the installer): the
    // program ends right after the start.
    TProcess installer(path);
    if (!installer.run()) {
        LOG4CXX_ERROR(getLogger("Zorbel.RT.TSKFSM"), "could not start the upgrade program");
        return;
    }
    // _Exit runs no destructors or exit handlers, so the add-in link has to be shut down by hand
    // first. For the same reason the installer object is never destroyed on this path. The
    // function returns only when the start failed.
    TRuntimeRoot::instance().shutdownAddinLink();
    std::_Exit(0);
}

// ---- The download, on a thread of its own

void TTaskFsm::startDownload()
{
    std::lock_guard<std::mutex> guard(_downloadMutex);
    // A finished earlier download has posted its outcome already.
    if (_download.joinable())
        _download.join();
    // The thread uses this, so the machine must stay alive until the thread has been joined.
    _download = std::thread([this] {
        std::shared_ptr<Environment> env = environment();
        TUpgradeInfoXML info;
        env->accounts().getUpgradeInfo(info);
        const std::string url = info.url.get();
        const std::string folder = env->upgradeFolder();
        bool succeeded = false;
        if (url.rfind("https://", 0) != 0) {
            LOG4CXX_ERROR(_logger, "upgrade refused: not an https address");
        } else if (!privateFolder(folder)) {
            LOG4CXX_ERROR(_logger, "upgrade refused: no private folder for the download");
        } else {
            const std::string target = programPath(folder);
            // Leftovers go first, so a failed transfer cannot leave an older program or signature
            // in place of the new one.
            removeDownload(target);
            auto observer = std::make_shared<DownloadProgressState::NotifyUIOfProgress>(info.size.get(), *this);
            // The chain stops at the first failure, so the signature is fetched only once the
            // program is there, and verification runs only when both are. Only the program's bytes
            // count towards the progress.
            succeeded = env->download(url, target, [observer](int bytes) { observer->onProgress(bytes); })
                        && env->download(url + ".sig", target + ".sig", nullptr)
                        && TUpgradeSignature::verify(target, target + ".sig", env->upgradePublisherKey());
            // The program becomes executable, for its owner alone, only after its signature has
            // verified; otherwise both files are deleted.
            if (succeeded)
                ::chmod(target.c_str(), 0700);
            else {
                LOG4CXX_ERROR(_logger, "upgrade download failed or its signature does not verify");
                removeDownload(target);
            }
        }
        // Posted on success, failure and refusal alike, because the machine leaves
        // DOWNLOAD_PROGRESS through this event.
        postEvent(std::unique_ptr<TaskEvent>(new DownloadDoneEvent(succeeded)));
    });
}

void TTaskFsm::launchUpgrade()
{
    std::shared_ptr<Environment> env = environment();
    TAccountMgr& accounts = env->accounts();
    TUpgradeInfoXML info;
    accounts.getUpgradeInfo(info);
    // Cleared and stored before anything else, because a successful start ends the process.
    // Clearing it first also keeps a failing launch from being repeated at each start.
    info.launchNextTime.set(false);
    accounts.storeUpgradeInfo(info);
    const std::string folder = env->upgradeFolder();
    const std::string path = programPath(folder);
    struct stat status;
    if (folder.empty() || ::stat(path.c_str(), &status) != 0) {
        LOG4CXX_ERROR(_logger, "no upgrade file exists. could not launch.");
        return;
    }
    // Verified again because the file may have lain on disk since an earlier run. On failure both
    // files go and dnFail is recorded, so a later launch finds no program to run.
    if (!privateFolder(folder) || !TUpgradeSignature::verify(path, path + ".sig", env->upgradePublisherKey())) {
        LOG4CXX_ERROR(_logger, "the upgrade file does not verify. could not launch.");
        removeDownload(path);
        info.dnFail.set(true);
        accounts.storeUpgradeInfo(info);
        return;
    }
    env->runUpgradeProgram(path);
}

// ---- 13, 14, 15: the upgrade's prompts and download

void TTaskFsm::UpgradePromptState::onEnter()
{
    TAccountMgr& accounts = environment()->accounts();
    TUpgradeInfoXML info;
    accounts.getUpgradeInfo(info);
    // Stored before TaskState::onEnter, so whatever that call sets off already sees the new time.
    info.lastNag.set(TTimestamp());
    accounts.storeUpgradeInfo(info);
    TaskState::onEnter();
}

void TTaskFsm::UpgradePromptState::onUserUpgradeResponse(TaskEvent& event)
{
    auto* answer = dynamic_cast<UpgradeUserResponseEvent*>(&event);
    // Events of another type are ignored and the prompt stays open.
    if (!answer)
        return;
    if (!answer->response.now.get()) {
        machine().changeState(WAITING_FOR_CONNECT);
        return;
    }
    machine().setProgress(0);
    machine().setProgressTotal(1);
    machine().setProgressLabel("Upgrade");
    machine().changeState(DOWNLOAD_PROGRESS);
}

void TTaskFsm::DownloadProgressState::onEnter()
{
    TaskState::onEnter();
    machine().setProgress(0);
    machine().setProgressTotal(1);
    machine().setProgressLabel("Upgrade");
    // Must come last: the thread starts reporting progress at once, and a reset after this point
    // could overwrite its figures.
    machine().startDownload();
}

void TTaskFsm::DownloadProgressState::onDownloadDone(bool succeeded)
{
    TAccountMgr& accounts = environment()->accounts();
    TUpgradeInfoXML info;
    // Read afresh, since the record may have changed during the transfer. A failure touches only
    // dnFail, so newVersion stays as it was and the user is prompted again.
    accounts.getUpgradeInfo(info);
    if (succeeded) {
        info.currentWillExpire.set(false);
        info.newVersion.set(false);
        info.dnFail.set(false);
    } else {
        info.dnFail.set(true);
    }
    accounts.storeUpgradeInfo(info);
    machine().changeState(succeeded ? INSTALL_PROMPT : UPGRADE_PROMPT);
}

void TTaskFsm::InstallPromptState::onUserUpgradeResponse(TaskEvent& event)
{
    auto* answer = dynamic_cast<UpgradeUserResponseEvent*>(&event);
    if (!answer)
        return;
    if (answer->response.now.get()) {
        machine().launchUpgrade();
        return;
    }
    TAccountMgr& accounts = environment()->accounts();
    TUpgradeInfoXML info;
    accounts.getUpgradeInfo(info);
    // Puts the launch off: the verified files stay in the upgrade folder, and launchUpgrade clears
    // this flag when it runs.
    info.launchNextTime.set(true);
    accounts.storeUpgradeInfo(info);
    machine().changeState(WAITING_FOR_CONNECT);
}
