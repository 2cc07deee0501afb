/*
 * Searches onward from just past each delimiter; what follows the last one becomes the final
 * piece, even when it is empty.
 */
#include "log/tsplitstring.h"

void splitString(const std::string& text, std::vector<std::string>& pieces,
                 const std::string& delimiters)
{
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type at = text.find_first_of(delimiters, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}
