/*
 * Finds each whole "Session/" segment in a copy of the path and overwrites the segment after it.
 */
#include "link/command/tloggablepath.h"

#include <algorithm>

namespace wexmar {

std::string loggablePath(const std::string& path)
{
    static const std::string session = "Session/";
    std::string text = path;
    for (std::string::size_type from = text.find(session); from != std::string::npos;
         from = text.find(session, from + 1)) {
        // Only a whole segment: "/Session/" or a path that opens with it.
        if (from > 0 && text[from - 1] != '/')
            continue;
        const std::string::size_type id = from + session.size();
        // An id at the end of the path has no slash after it; min turns npos into the text's
        // length.
        const std::string::size_type end = std::min(text.find('/', id), text.size());
        if (end > id)
            text.replace(id, end - id, "***");
    }
    return text;
}

}
