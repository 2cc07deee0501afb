/*
 * Collects the peer library's settings, each read under a configuration name and an environment
 * name. A port, flag or server that does not read is treated as not given instead of failing the
 * whole, so fromSettings has no error result.
 */
#include "p2p/tp2psettings.h"

#include "common/truntimesettings.h"

#include <cstdlib>
#include <sstream>

namespace {
const int kStunPort = 3478;
// The most a bound on connections in their handshake is read as.
const size_t kMostHalfOpen = 999999;

// Other spellings, "TRUE" and "yes" among them, count as false.
bool isTrue(const std::string& value)
{
    return value == "1" || value == "true" || value == "True";
}

// A decimal port 1..65535, else 0.
int portOf(const std::string& text)
{
    // Five digits at most keep atoi within int; "99999" gets past this line and fails the range
    // check. A sign or a blank is refused here.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int port = std::atoi(text.c_str());
    return port > 0 && port <= 65535 ? port : 0;
}
}

TP2PSettings TP2PSettings::fromSettings()
{
    TP2PSettings settings;
    settings.listenHost = TRuntimeSettings::value("p2pListenHost", "ZORBEL_P2P_LISTEN_HOST");
    const int port = portOf(TRuntimeSettings::value("p2pListenPort", "ZORBEL_P2P_LISTEN_PORT"));
    // The port offset is added only to a port that was set; listenPort otherwise stays 0, which
    // leaves the choice to the library.
    if (port > 0)
        settings.listenPort = TRuntimeSettings::port(port);
    settings.stunServers = parseServers(TRuntimeSettings::value("stunServers", "ZORBEL_STUN_SERVERS"));
    settings.certificateKeyFile = TRuntimeSettings::value("peerCertificateKey", "ZORBEL_PEER_CERTIFICATE_KEY");
    settings.allowLocalPeers = isTrue(TRuntimeSettings::value("p2pAllowLocalPeers", "ZORBEL_P2P_ALLOW_LOCAL_PEERS"));
    settings.halfOpen.total = TRuntimeSettings::count("p2pHalfOpenLimit", "ZORBEL_P2P_HALF_OPEN_LIMIT",
                                                      settings.halfOpen.total, kMostHalfOpen);
    settings.halfOpen.perAddress = TRuntimeSettings::count(
        "p2pHalfOpenPerAddress", "ZORBEL_P2P_HALF_OPEN_PER_ADDRESS", settings.halfOpen.perAddress, kMostHalfOpen);
    return settings;
}

std::vector<std::pair<std::string, int>> TP2PSettings::parseServers(const std::string& text)
{
    std::vector<std::pair<std::string, int>> servers;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t first = item.find_first_not_of(" \t");
        const size_t last = item.find_last_not_of(" \t");
        if (first == std::string::npos)
            continue;
        item = item.substr(first, last - first + 1);
        const size_t colon = item.find(':');
        const std::string host = item.substr(0, colon);
        // The STUN port stands in only when there is no colon. A port that is given but does not
        // read drops the item: "a, b:5000, c:0, :7" yields a with 3478 and b with 5000, while c
        // has no valid port and the last item no host.
        const int port = colon == std::string::npos ? kStunPort : portOf(item.substr(colon + 1));
        if (!host.empty() && port > 0)
            servers.emplace_back(host, port);
    }
    return servers;
}
