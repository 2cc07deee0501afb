#pragma once
#include "tchildprocess.h"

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

private:
    std::unique_ptr<TChildProcess> _process;
    int _port = 0;
};
