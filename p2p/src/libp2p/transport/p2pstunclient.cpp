/*
 * Runs the NAT test against the listed STUN servers until one gives a conclusive type.
 * DetectNatType resolves each server, runs the test and lets TakeOutcome log the result and decide
 * whether to go on. The mapped address is stored only for a conclusive outcome, and the type is
 * published last, so a reader who sees the new type also finds its address. Readers do not wait
 * for a run, since the type is atomic and the address has its own short lock.
 */
#include "transport/p2pstunclient.h"

#include "transport/p2pstunserverlist.h"

#include "log/p2plog.h"
#include "stun/stunservername.h"

#include <cstdio>

namespace {
const int kInfo = 2;
const int kWarn = 3;
const int kError = 4;
}

P2PStunClient::P2PStunClient()
    : _counter("P2PStunClient"), _logger(getLogger("Zorbel.P2P.NetworkLayer.P2PStunClient")),
      _mutex(std::make_shared<TSMutex>("P2PStunClientMutex"))
{
}

StunNatType P2PStunClient::DetectNatType(bool verbose)
{
    return DetectNatType(Port(0), verbose);
}

StunNatType P2PStunClient::DetectNatType(const Port& localPort, bool verbose)
{
    TSMutex::ScopedLock hold(_mutex);
    StunNatType result = StunTypeUnknown;
    // Entries returns a copy, so servers can be added during a slow run, but this run does not see
    // them.
    for (const P2PStunAddress& entry : P2PStunServerList::Entries()) {
        const std::string& hostText = entry.GetHostname().GetHost();
        StunIpv4Address server;
        if (!ParseStunServerName(hostText, server)) {
            P2PLog(_logger, kWarn, "Unable to resolve stun server address %s", hostText.c_str());
            continue;
        }
        // Goes in with the local port and is read back below as the mapped address and port.
        StunIpv4Address source;
        source.port = static_cast<uint16_t>(localPort.GetNumber());
        const StunNatType outcome = RunNatTypeTest(server, verbose, nullptr, nullptr, source.port, &source);
        // An inconclusive outcome still replaces result, so if no server is conclusive the last
        // one tested decides the type. A server whose name does not resolve leaves it alone.
        if (!TakeOutcome(outcome, result))
            continue;
        char text[20];
        // The address is in host order, high byte first: 0x01020304 prints as 1, 2, 3 and 4 with
        // dots between. The longest text is 15 characters and a terminator, which fits.
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(source.addr >> 24), int((source.addr >> 16) & 0xFF),
                      int((source.addr >> 8) & 0xFF), int(source.addr & 0xFF));
        std::lock_guard<std::mutex> guard(_addressMutex);
        _stunAddress = P2PStunAddress(Hostname(std::string(text)), Port(source.port));
        break;
    }
    _natType = result;
    return result;
}

bool P2PStunClient::TakeOutcome(StunNatType outcome, StunNatType& result)
{
    struct Row { StunNatType outcome; int level; const char* text; bool stops; };
    // The rows that stop are the types HasUsableNatType accepts; keep the two in step. A null text
    // means the outcome is not logged here.
    static const Row kRows[] = {
        {StunTypeUnknown, kInfo, "StunTypeUnknown", false},
        {StunTypeFailure, kError, "StunTypeFailure", false},
        {StunTypeOpen, kInfo, nullptr, true},
        {StunTypeBlocked, kInfo, "StunTypeBlocked", false},
        {StunTypeIndependentFilter, kInfo, "StunTypeIndependentFilter", true},
        {StunTypeDependentFilter, kInfo, "StunTypeDependentFilter", true},
        {StunTypePortDependedFilter, kInfo, "StunTypePortDependedFilter", true},
        {StunTypeDependentMapping, kInfo, "StunTypeDependentMapping", true},
        {StunTypeFirewall, kInfo, "StunTypeFirewall", true},
    };
    for (const Row& row : kRows) {
        if (row.outcome != outcome)
            continue;
        if (row.text)
            P2PLog(_logger, row.level, "%s", row.text);
        result = outcome;
        return row.stops;
    }
    // Reached by a value without a row, such as StunTypeNotTested; it counts as unknown and the
    // next server is tried.
    P2PLog(_logger, kInfo, "Unknown NAT type");
    result = StunTypeUnknown;
    return false;
}

bool P2PStunClient::HasUsableNatType() const
{
    switch (GetNatType()) {
    case StunTypeUnknown:
    case StunTypeFailure:
    case StunTypeBlocked:
    case StunTypeNotTested:
        return false;
    default:
        return true;
    }
}

P2PStunAddress P2PStunClient::GetStunAddress() const
{
    std::lock_guard<std::mutex> guard(_addressMutex);
    return _stunAddress;
}
