#pragma once
#include "tchildprocess.h"

#include <memory>

// The Debian STUN server (stund) with its primary address 127.0.0.1 and its
// alternate 127.0.0.2, on two ports free on both. It takes the ports it is
// given; when another program took one first, it ends and is started again
// on other ports.
class TStunServer
{
public:
    TStunServer();

    // Started and answering Binding Requests.
    bool running() const { return _port > 0; }
    int port() const { return _port; }
    int otherPort() const { return _otherPort; }

private:
    bool answers();

    std::unique_ptr<TChildProcess> _process;
    int _port = 0;
    int _otherPort = 0;
};
