/*
 * Streams one URL through curl into a local file and tells observers about each stored piece and
 * the end. download opens the target, sets up the transfer and blocks in curl_easy_perform, which
 * hands the body through onData to write. write reports a storing error back through _writeFailed,
 * and success is settled only after the file is closed.
 */
#include "base/thttpdownload.h"

#include "base/tcurlglobal.h"
#include "base/tsystemsettings.h"
#include "base/ttimings.h"

#include <curl/curl.h>

#include <cstdio>

namespace {
// The proxy as it may be logged: without any user name or password.
std::string withoutCredentials(const std::string& proxy)
{
    const size_t at = proxy.rfind('@');
    if (at == std::string::npos)
        return proxy;
    const size_t scheme = proxy.find("://");
    const std::string prefix = scheme != std::string::npos && scheme < at ? proxy.substr(0, scheme + 3) : "";
    return prefix + "***@" + proxy.substr(at + 1);
}
}

THttpDownload::THttpDownload(const std::string& url, const std::string& targetPath)
    : _url(url), _targetPath(targetPath), _logger(getLogger("Zorbel.RT.HTPDN"))
{
}

THttpDownload::~THttpDownload()
{
    if (_file)
        std::fclose(_file);
}

void THttpDownload::addObserver(std::unique_ptr<ProgressObserver> observer)
{
    if (observer)
        _observers.push_back(std::move(observer));
}

size_t THttpDownload::onData(char* data, size_t size, size_t count, void* self)
{
    return static_cast<THttpDownload*>(self)->write(data, size * count);
}

size_t THttpDownload::write(const char* data, size_t length)
{
    // Zero equals the length here, so curl does not take an empty piece for an error.
    if (length == 0)
        return 0;
    LOG4CXX_DEBUG(_logger, "receiving " << length << " bytes of file download.\n");
    if (!_file || std::fwrite(data, 1, length, _file) != length) {
        // A piece that cannot be stored would leave a file with a hole: stop.
        _writeFailed = true;
        // A count other than the one curl passed makes it abort the transfer with a write error.
        return 0;
    }
    for (auto& observer : _observers)
        observer->onProgress(static_cast<int>(length));
    return length;
}

bool THttpDownload::download()
{
    std::remove(_targetPath.c_str());
    _writeFailed = false;
    _file = std::fopen(_targetPath.c_str(), "wb");
    if (!_file)
        LOG4CXX_ERROR(_logger, "could not open the download target " << _targetPath);

    bool ok = false;
    // With no file or no curl the transfer is skipped and ok stays false, yet the clean-up and
    // onComplete below still run.
    CURL* curl = (_file && TCurlGlobal::ensure()) ? curl_easy_init() : nullptr;
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_URL, _url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &THttpDownload::onData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // Answers from 400 up fail inside curl. A 302 does not, since redirects are not followed,
        // so the status check below has to turn it down.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // Microseconds to milliseconds: 5000000 gives 5001. The added one keeps a short setting
        // from becoming 0, which curl reads as its own default.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(TTimings::get(TTimings::HttpConnectTimeout) / 1000 + 1));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // In seconds: 30000000 gives 31. Below one byte a second for that long ends the transfer;
        // 0 would switch the check off. No total time is set, so a slow download that keeps moving
        // may go on.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(TTimings::get(TTimings::TransferStallTimeout) / 1000000 + 1));
        std::string proxy = _proxy;
        if (proxy.empty())
            TSystemSettings::getInstance().getProxy(proxy);
        if (!proxy.empty()) {
            LOG4CXX_DEBUG(_logger, "Using HTTP proxy value:" << withoutCredentials(proxy));
            curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        }
        const CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        if (result != CURLE_OK)
            LOG4CXX_ERROR(_logger, "curl error downloading file:" << result);
        else if (status < 200 || status > 299)
            LOG4CXX_ERROR(_logger, "download answered with HTTP status " << status);
        ok = result == CURLE_OK && status >= 200 && status <= 299 && !_writeFailed;
    }

    if (_file) {
        // Closing writes out what stdio still buffers, so a full disk may show only here.
        if (std::fclose(_file) != 0)
            ok = false;
        // Cleared so that the destructor does not close it a second time.
        _file = nullptr;
    }
    if (!ok)
        std::remove(_targetPath.c_str());

    for (auto& observer : _observers)
        observer->onComplete();
    return ok;
}
