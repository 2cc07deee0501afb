/*
 * Answers whether the machine is on a network, from a process-wide override or, without one, from
 * the interface list. The override is atomic, so it can be set on one thread while another asks.
 * Nothing is cached: each system query reads the list anew, and a failed read counts as not
 * connected.
 */
#include "platform/tconnectionstate.h"

#include <atomic>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {
std::atomic<int> g_override{TConnectionState::FromSystem};
}

void TConnectionState::setOverride(Override value)
{
    g_override.store(value);
}

TConnectionState::Override TConnectionState::getOverride()
{
    return static_cast<Override>(g_override.load());
}

bool TConnectionState::isConnected()
{
    switch (getOverride()) {
    case AlwaysConnected:
        return true;
    case NeverConnected:
        return false;
    default:
        return systemHasConnection();
    }
}

bool TConnectionState::systemHasConnection()
{
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool connected = false;
    for (struct ifaddrs* entry = list; entry && !connected; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        // Link-layer entries (AF_PACKET) exist for every interface: only an IP
        // address counts.
        const bool hasAddress = entry->ifa_addr != nullptr &&
                                (entry->ifa_addr->sa_family == AF_INET ||
                                 entry->ifa_addr->sa_family == AF_INET6);
        // All conditions must hold for the same entry; the first that meets them ends the loop.
        connected = hasAddress && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(list);
    return connected;
}
