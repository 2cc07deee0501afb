#include "base/tjunkmessagelog.h"

#include "log/tlogtext.h"

#include <algorithm>
#include <string>

void TJunkMessageLog::dropped(const char* bytes, std::size_t length, const char* why)
{
    _line.note([&](const TThrottledLine::Since& since) {
        // One byte past the shown ones, so that a cut shows as cut.
        const std::string shown(bytes, std::min(length, ShownBytes + 1));
        LOG4CXX_WARN(_logger, "message dropped: " << why << ", its first bytes \""
                              << TLogText::beginning(shown, ShownBytes) << "\"" << since);
    });
}
