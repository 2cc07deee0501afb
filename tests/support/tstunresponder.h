#pragma once
#include "tchildprocess.h"

#include <cstdint>
#include <memory>
#include <string>

// The scripted STUN responder (stunresponder/stun_responder.py) on 127.0.0.1
// and 127.0.0.2, one free port, answering by the named scenario of its table.
class TStunResponder
{
public:
    explicit TStunResponder(const std::string& scenario);

    bool running() const { return _port > 0; }
    int port() const { return _port; }
    // The mapped address that stands for a NAT: one of 192.0.2.0/24 that
    // cannot be bound here (host byte order).
    uint32_t natAddress() const { return _natAddress; }

private:
    uint32_t _natAddress;
    std::unique_ptr<TChildProcess> _process;
    int _port = 0;
};
