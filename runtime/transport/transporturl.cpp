/*
 * Builds the address of a transport and takes such addresses apart by text search, without
 * checking that they are valid.
 */
#include "transport/transporturl.h"

std::string TransportURL(const std::string& scheme, const std::string& host, uint16_t port)
{
    return scheme + "://" + host + ":" + std::to_string(port);
}

namespace {
// Where the part between "scheme://" and the path begins and ends.
void authority(const std::string& url, std::size_t& start, std::size_t& end)
{
    const std::size_t scheme = url.find("://");
    start = scheme == std::string::npos ? 0 : scheme + 3;
    end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
}
}

std::string TransportURLWithoutCredentials(const std::string& url)
{
    std::size_t start = 0;
    std::size_t end = 0;
    authority(url, start, end);
    const std::size_t at = url.rfind('@', end);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

std::string TransportURLHost(const std::string& url)
{
    const std::string shown = TransportURLWithoutCredentials(url);
    std::size_t start = 0;
    std::size_t end = 0;
    authority(shown, start, end);
    return shown.substr(start, end - start);
}
