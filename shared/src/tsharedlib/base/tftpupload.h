#pragma once
#include "log/tloggerptr.h"

#include <string>

// Sends one local file to an FTP server, blocking the caller. TLS is used
// when the server offers it. The login is a setting of the caller and is
// never logged.
class TFtpUpload
{
public:
    struct Login {
        std::string user = "anonymous";
        std::string password;
    };

    // baseUrl: "ftp://host[:port]/folder/"; remoteName: a plain file name.
    TFtpUpload(const std::string& baseUrl, const std::string& localPath, const std::string& remoteName);

    void setLogin(const Login& login) { _login = login; }
    // A file of trusted certificates for the server's TLS certificate;
    // empty uses the system's.
    void setCaFile(const std::string& path) { _caFile = path; }
    // True when the file reached the server.
    bool upload();

private:
    std::string _baseUrl;
    std::string _localPath;
    std::string _remoteName;
    Login _login;
    std::string _caFile;
    TLoggerPtr _logger;
};
