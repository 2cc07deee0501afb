#include "tstunresponder.h"

#include <cstdio>

TStunResponder::TStunResponder(const std::string& scenario)
    : _process(std::make_unique<TChildProcess>(
          std::vector<std::string>{"python3", ZORBEL_STUN_RESPONDER_SCRIPT, "--scenario", scenario}))
{
    if (std::sscanf(_process->readLine().c_str(), "PORT %d", &_port) != 1)
        _port = 0;
}
