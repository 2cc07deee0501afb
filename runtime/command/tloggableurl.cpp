#include "command/tloggableurl.h"

std::string loggableUrl(const std::string& url)
{
    // The confirmation code of a registration is a secret of its own.
    static const std::string marker = "/ConfirmRegistration/";
    const std::string::size_type at = url.find(marker);
    std::string text = url.substr(0, url.find('?'));
    if (at != std::string::npos && at + marker.size() < text.size())
        text = text.substr(0, at + marker.size()) + "****";
    if (url.find('?') != std::string::npos)
        text += "?****";
    return text;
}
