#include "tstunresponder.h"

#include "tudptestsocket.h"

#include <cstdio>

namespace {
std::string dotted(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "."
        + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// 192.0.2.0/24 is documentation space, but a test network may use it.
uint32_t unbindableDocumentationAddress()
{
    for (uint32_t host = 1; host < 255; ++host) {
        const uint32_t address = 0xC0000200 | host;
        if (!TUdpTestSocket(dotted(address).c_str(), 0).bound())
            return address;
    }
    return 0;
}
}

TStunResponder::TStunResponder(const std::string& scenario)
    : _natAddress(unbindableDocumentationAddress()),
      _process(std::make_unique<TChildProcess>(std::vector<std::string>{
          "python3", ZORBEL_STUN_RESPONDER_SCRIPT, "--scenario", scenario, "--nat-address",
          dotted(_natAddress)}))
{
    // Any other first line leaves the port 0, so running() is false.
    if (std::sscanf(_process->readLine().c_str(), "PORT %d", &_port) != 1)
        _port = 0;
}
