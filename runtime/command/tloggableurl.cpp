/*
 * Masks secrets in addresses by plain text search, without decoding or parsing the URL.
 */
#include "command/tloggableurl.h"

#include <algorithm>

std::string loggableUrl(const std::string& url)
{
    // The confirmation code of a registration is a secret of its own.
    static const std::string marker = "/ConfirmRegistration/";
    const std::string::size_type at = url.find(marker);
    std::string text = url.substr(0, url.find('?'));
    if (at != std::string::npos && at + marker.size() < text.size())
        text = text.substr(0, at + marker.size()) + "****";
    // The browser session's id opens every request of its pages.
    static const std::string session = "/Session/";
    for (std::string::size_type from = text.find(session); from != std::string::npos;
         from = text.find(session, from + 1)) {
        const std::string::size_type id = from + session.size();
        // The min turns "no further slash" into the end of the text, so an id in last place is
        // masked too.
        const std::string::size_type end = std::min(text.find('/', id), text.size());
        if (end > id)
            text.replace(id, end - id, "***");
    }
    if (url.find('?') != std::string::npos)
        text += "?****";
    return text;
}

std::string maskedSessionValues(const std::string& address)
{
    static const std::string name = "session=";
    std::string text = address;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        at += name.size();
        const std::size_t end = std::min(text.find_first_of("&#", at), text.size());
        text.replace(at, end - at, "***");
        // Steps over the three asterisks just written; "session=ab&x=1" becomes "session=***&x=1",
        // and the search goes on at "&".
        at += 3;
    }
    return text;
}
