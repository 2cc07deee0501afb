#pragma once
#include <string>

struct CurlResult
{
    int exitCode = -1;
    std::string output;  // head and body (curl -i)
};
// Runs curl with the arguments (shell words, already quoted) and -s -i,
// around no proxy, for at most 20 s; prefix goes before the command (for
// "runuser -u nobody --", say).
CurlResult runCurl(const std::string& arguments, const std::string& prefix = std::string());
