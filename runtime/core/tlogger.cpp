/*
 * Uploads the log file and its ".bak" on a separate thread, one after the other. The lock guards
 * the settings and the pointer to the current uploader. Each uploader works on its own copy of the
 * settings, so setSettings affects only later uploads.
 */
#include "core/tlogger.h"

#include "base/tlockguard.h"
#include "base/ttimestamp.h"

TLogger::TLogger() : TModule("Logger") {}

TLogger& TLogger::instance()
{
    static TLogger* logger = new TLogger();
    return *logger;
}

std::shared_ptr<TModule> TLogger::module()
{
    // The empty deleter keeps the module list from destroying the single instance.
    return std::shared_ptr<TModule>(&instance(), [](TModule*) {});
}

void TLogger::setSettings(const Settings& settings)
{
    TLockGuard guard(_lock);
    _settings = settings;
}

TLogger::Settings TLogger::getSettings()
{
    TLockGuard guard(_lock);
    return _settings;
}

std::string TLogger::remoteName(const std::string& prefix, int64_t seconds, int number)
{
    return prefix + "_" + std::to_string(seconds) + "_" + std::to_string(number);
}

void TLogger::uploadLogs(const std::string& prefix)
{
    TLockGuard guard(_lock);
    if (_uploader && _uploader->isRunning())
        return;
    if (_uploader)
        _uploader->stop();
    // Relative to the working folder.
    std::vector<std::string> paths{"./" + _logFileName, "./" + _logFileName + ".bak"};
    _uploader = std::make_shared<LogUploader>(prefix, paths, _settings);
    _uploader->start();
}

bool TLogger::isUploading()
{
    TLockGuard guard(_lock);
    return _uploader && _uploader->isRunning();
}

void TLogger::waitForUpload()
{
    std::shared_ptr<LogUploader> uploader;
    {
        TLockGuard guard(_lock);
        // Only the pointer is fetched under the lock. Joining while holding it would block
        // isUploading and uploadLogs until the transfer ended.
        uploader = _uploader;
    }
    if (uploader)
        uploader->join();
}

TLogger::LogUploader::LogUploader(const std::string& prefix, const std::vector<std::string>& paths,
                                  const Settings& settings)
    : TThread("LogUploader"), _prefix(prefix), _paths(paths), _settings(settings)
{
}

TLogger::LogUploader::~LogUploader() noexcept(false)
{
    stop();
}

void TLogger::LogUploader::run()
{
    const int64_t seconds = TTimestamp().getTime() / 1000000;
    int number = 1;
    for (const std::string& path : _paths) {
        // The time is taken once per run, so only the number differs: prefix "a" at second 100
        // gives "a_100_1", then "a_100_2".
        TFtpUpload upload("ftp://" + _settings.server + "/", path, remoteName(_prefix, seconds, number++));
        upload.setLogin(_settings.login);
        upload.setCaFile(_settings.caFile);
        upload.upload();
    }
    disable();
}
