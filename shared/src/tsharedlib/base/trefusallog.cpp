#include "base/trefusallog.h"

void TRefusalLog::refused(const std::string& what)
{
    if (const uint64_t refused = _count.count())
        LOG4CXX_WARN(_logger, what << " (" << refused << " " << _what << (refused == 1 ? "" : "s")
                                   << " refused since the last report)");
}
