#pragma once
#include <apr_errno.h>

#include <stdexcept>
#include <string>

// A socket that could not be made; the text names the APR operation, its
// status and error text, then the suffix (the remote host and port, or the
// listening port).
class UnableToCreateSocketException : public std::exception
{
public:
    UnableToCreateSocketException(const std::string& operation, apr_status_t status, const std::string& suffix);

    const char* what() const noexcept override { return _message.c_str(); }

private:
    std::string _message;
};
