#pragma once
#include "base/tftpupload.h"
#include "base/tlock.h"
#include "base/tmodule.h"
#include "base/tthread.h"
#include "log/tloggerptr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The runtime module "Logger": names the plain log file and sends the log
// files to an FTP server on request, on a thread of its own so that the
// request is answered at once. At most one upload runs at a time.
class TLogger : public TModule
{
public:
    class LogUploader;

    // The upload's server and login: settings (an installation gives the
    // server). The login is never logged.
    struct Settings
    {
        std::string server;
        TFtpUpload::Login login{"anonymous", "pwqk"};
        std::string caFile;
    };

    static TLogger& instance();
    // The module as a module-list entry (the list does not own it).
    static std::shared_ptr<TModule> module();

    // Starts an upload with the prefix (an e-mail address) unless one runs.
    void uploadLogs(const std::string& prefix);
    bool isUploading();
    // Waits for the running upload, if any, to end.
    void waitForUpload();

    void setSettings(const Settings& settings);
    Settings getSettings();
    const std::string& getLogFileName() const { return _logFileName; }

    // "<prefix>_<seconds>_<number>".
    static std::string remoteName(const std::string& prefix, int64_t seconds, int number);

protected:
    bool OnInitialize() override { return true; }
    bool OnStart() override { return true; }
    void OnStop() override {}
    void OnTerminate() override {}

private:
    TLogger();

    std::string _logFileName = "-";
    TLock _lock{"Logger"};
    Settings _settings;
    std::shared_ptr<LogUploader> _uploader;
};

// Sends each file of its list once, then ends.
class TLogger::LogUploader : public TThread
{
public:
    LogUploader(const std::string& prefix, const std::vector<std::string>& paths, const Settings& settings);
    ~LogUploader() noexcept(false) override;

protected:
    void run() override;

private:
    std::string _prefix;
    std::vector<std::string> _paths;
    Settings _settings;
};
