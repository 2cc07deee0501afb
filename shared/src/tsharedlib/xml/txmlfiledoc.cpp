#include "xml/txmlfiledoc.h"

#include "log/tlogger.h"
#include "xml/txmldoc.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {
const TLoggerPtr& logger()
{
    static const TLoggerPtr instance = getLogger("Zorbel.RT.XMLC");
    return instance;
}
}

TXMLFileDoc::TXMLFileDoc(const std::string& path) : TXMLStorage(path)
{
}

bool TXMLFileDoc::read(TXMLDoc& message)
{
    struct stat info;
    if (::stat(getPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        message.reset(message.rootName());
        return false;
    }
    if (static_cast<std::size_t>(info.st_size) > MaxFileSize) {
        LOG4CXX_WARN(logger(), "file too large to read: " << getPath());
        message.reset(message.rootName());
        return false;
    }
    std::ifstream in(getPath(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return false;
    if (text.empty()) {
        message.reset(message.rootName());
        return true;
    }
    text.push_back('\0');
    message.fromBuffer(text.data(), static_cast<int>(text.size()));
    return true;
}

bool TXMLFileDoc::write(TXMLDoc& message)
{
    std::ofstream out(getPath(), std::ios::binary | std::ios::trunc);
    out << message.toString();
    return out.good();
}

bool TXMLFileDoc::exists()
{
    struct stat info;
    return ::stat(getPath().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void TXMLFileDoc::remove()
{
    std::remove(getPath().c_str());
}
