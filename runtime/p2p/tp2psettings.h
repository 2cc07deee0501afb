#pragma once
#include "transport/p2phalfopenlimits.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// What the binding hands to the peer library from the runtime's settings
// (runtime.conf lines, the ZORBEL_ variables winning): the listening address
// (p2pListenHost, p2pListenPort plus the port offset), the STUN servers
// (stunServers: "host[:port]" items split by commas), the file of the public
// key that checks peer certificates (peerCertificateKey, a PEM file), the
// most accepted connections still in their welcome handshake, in all
// (p2pHalfOpenLimit) and from one address (p2pHalfOpenPerAddress), and, for
// tests on one machine, whether peers on local addresses are reached
// (p2pAllowLocalPeers).
struct TP2PSettings
{
    std::string listenHost;
    // 0: not set, the library chooses.
    int listenPort = 0;
    std::vector<std::pair<std::string, int>> stunServers;
    std::string certificateKeyFile;
    bool allowLocalPeers = false;
    // The library's defaults unless set.
    P2PHalfOpenLimits halfOpen;

    static TP2PSettings fromSettings();
    // The servers of a stunServers value; items that do not read are left out.
    static std::vector<std::pair<std::string, int>> parseServers(const std::string& text);
};
