/*
 * Reads, writes and inspects files for tests, in binary mode so that bytes pass through unchanged.
 */
#include "tfileprobe.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned fileMode(const std::string& path)
{
    struct stat info;
    // The mask drops the file type: 0100644 gives 0644.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}
