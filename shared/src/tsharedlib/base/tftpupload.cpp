/*
 * Uploads one file with a single blocking libcurl transfer. upload() first checks the remote name,
 * opens the file and makes sure libcurl is ready, and each of these steps can end it before a
 * connection is made. It then builds the URL and the command list, sets the options and runs the
 * transfer. The file, the command list and the handle must all stay alive until
 * curl_easy_perform() has returned.
 */
#include "base/tftpupload.h"

#include "base/tcurlglobal.h"
#include "base/ttimings.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {
// A remote name must stay one file name: no folders, no command breaks.
bool isPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// A FILE from fopen() must go back through fclose(); this lets the unique_ptr do so on every
// return path.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
}

TFtpUpload::TFtpUpload(const std::string& baseUrl, const std::string& localPath, const std::string& remoteName)
    : _baseUrl(baseUrl), _localPath(localPath), _remoteName(remoteName), _logger(getLogger("Zorbel.RT.FTP"))
{
}

bool TFtpUpload::upload()
{
    if (!isPlainName(_remoteName)) {
        // The remote name begins with the user's address: only at DEBUG.
        LOG4CXX_ERROR(_logger, "refusing to upload under a remote name that is not a plain file name");
        LOG4CXX_DEBUG(_logger, "the remote name: " << _remoteName);
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(_localPath.c_str(), "rb"));
    if (!file) {
        LOG4CXX_ERROR(_logger, "could not open file " << _localPath);
        return false;
    }
    struct stat info;
    // Asks the open file, not the path, so the size belongs to the file that is sent even if the
    // path is replaced meanwhile.
    if (fstat(fileno(file.get()), &info) != 0) {
        LOG4CXX_ERROR(_logger, "could not open file " << _localPath);
        return false;
    }
    if (!TCurlGlobal::ensure()) {
        LOG4CXX_ERROR(_logger, "could not upload: libcurl could not be initialised");
        return false;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        LOG4CXX_ERROR(_logger, "could not upload: no curl handle");
        return false;
    }

    // Percent-escapes the name for the URL: "a b" becomes "a%20b". The command below takes the
    // name unescaped, which is why line breaks are refused above.
    char* escaped = curl_easy_escape(curl, _remoteName.c_str(), static_cast<int>(_remoteName.size()));
    const std::string url = _baseUrl + (escaped ? escaped : "");
    curl_free(escaped);
    // Failure of the command after the transfer ("*") does not undo the upload.
    const std::string command = "*RNFR " + _remoteName;
    // libcurl keeps only the pointer to this list, so it is freed after the transfer.
    curl_slist* commands = curl_slist_append(nullptr, command.c_str());

    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Limits the transfer to FTP, whatever scheme the base URL carries.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(curl, CURLOPT_USERNAME, _login.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, _login.password.c_str());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    // Both checks apply once the server has agreed to TLS: the certificate must be trusted and
    // must match the host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!_caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, _caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, commands);
    // Passive data connections: this libcurl loses active-mode uploads over
    // TLS (it reports success for an empty file), and passive mode also
    // works from behind NAT.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Microseconds become milliseconds. The added 1 keeps a short, scaled-down value from becoming
    // 0, which libcurl takes as its default time-out.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(TTimings::get(TTimings::HttpConnectTimeout) / 1000 + 1));
    // Ends a transfer that stays below one byte per second for the time set next. That time is in
    // whole seconds: 2500000 microseconds give 2 + 1 = 3, and the added 1 avoids 0, which would
    // turn the check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(TTimings::get(TTimings::TransferStallTimeout) / 1000000 + 1));
    // No read callback is set, so libcurl reads from this FILE with fread().
    curl_easy_setopt(curl, CURLOPT_READDATA, file.get());
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK)
        LOG4CXX_ERROR(_logger, "could not upload: " << curl_easy_strerror(result));

    curl_slist_free_all(commands);
    curl_easy_cleanup(curl);
    return result == CURLE_OK;
}
