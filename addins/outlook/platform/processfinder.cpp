/*
 * Scans /proc for a process by the file name of its executable. Find takes the numeric folders in
 * directory order, drops those not owned by the effective user, and compares the target of the exe
 * link before it looks at the state, stopping at the first match.
 */
#include "platform/processfinder.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <string>

namespace wexmar {
namespace {

// The state letter of /proc/<pid>/stat, after the name in parentheses.
char stateOf(const std::string& folder)
{
    std::ifstream in(folder + "/stat");
    std::string line;
    std::getline(in, line);
    // The name in parentheses may itself contain spaces or parentheses, so the last one marks its
    // end: in "12 (a) b) S 1" the state is S, two places further on.
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

std::string executableName(const std::string& folder)
{
    char target[4096];
    const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return std::string();
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string path(target, static_cast<size_t>(length));
    // Linux appends this to the link's target once the running executable's file has been
    // unlinked; left in place, it would keep the name from matching.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    // Without a slash, npos + 1 wraps to 0 and the whole text is returned.
    return path.substr(path.rfind('/') + 1);
}

}

bool ProcessFinder::Find(const std::string& fileName, pid_t& processId)
{
    if (fileName.empty())
        return false;
    std::unique_ptr<DIR, int (*)(DIR*)> table(::opendir("/proc"), ::closedir);
    if (!table)
        return false;
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(table.get())) {
        const std::string id = entry->d_name;
        if (id.empty() || !std::isdigit(static_cast<unsigned char>(id[0])))
            continue;
        const std::string folder = "/proc/" + id;
        struct stat info;
        if (::stat(folder.c_str(), &info) != 0 || info.st_uid != self)
            continue;
        if (::strcasecmp(executableName(folder).c_str(), fileName.c_str()) != 0 || stateOf(folder) == 'Z')
            continue;
        processId = static_cast<pid_t>(std::stol(id));
        return true;
    }
    return false;
}

}
