/*
 * Runs curl through the shell and gathers what it prints, error text included, until the pipe
 * closes. If the pipe can't be opened, the result keeps exit code -1 and empty output.
 */
#include "tcurlrun.h"

#include <sys/wait.h>

#include <cstdio>

CurlResult runCurl(const std::string& arguments, const std::string& prefix)
{
    CurlResult result;
    const std::string command =
        (prefix.empty() ? "" : prefix + " ") + "curl -s -i --max-time 20 --noproxy '*' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, got);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
