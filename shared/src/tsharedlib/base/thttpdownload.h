#pragma once
#include "log/tloggerptr.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Fetches one HTTP or HTTPS URL into one local file, blocking the caller, and
// reports progress to observers. Certificates are checked; redirects are not
// followed; only a 2xx answer whose body was written whole counts as success,
// and on failure the partial file is removed.
class THttpDownload
{
public:
    class ProgressObserver
    {
    public:
        virtual ~ProgressObserver() = default;
        // Bytes just received.
        virtual void onProgress(int bytes) = 0;
        // Once per download, whatever the outcome.
        virtual void onComplete() = 0;
    };

    THttpDownload(const std::string& url, const std::string& targetPath);
    ~THttpDownload();
    THttpDownload(const THttpDownload&) = delete;
    THttpDownload& operator=(const THttpDownload&) = delete;

    void addObserver(std::unique_ptr<ProgressObserver> observer);
    // A proxy of the caller's own ("host:port" or a URL); without one the
    // system's proxy setting is used (TSystemSettings::getProxy), if any.
    void setProxy(const std::string& proxy) { _proxy = proxy; }
    bool download();

private:
    static size_t onData(char* data, size_t size, size_t count, void* self);
    size_t write(const char* data, size_t length);

    std::vector<std::unique_ptr<ProgressObserver>> _observers;
    std::string _url;
    std::string _targetPath;
    std::string _proxy;
    std::FILE* _file = nullptr;
    bool _writeFailed = false;
    TLoggerPtr _logger;
};
