#pragma once

// An observer of the local peer's connectivity: told when the internet
// connection comes or goes, or the own address changed while connected.
class NetworkConnectionStatusInterface
{
public:
    virtual ~NetworkConnectionStatusInterface() = default;
    virtual void OnNetworkConnectionStatusChange(bool connected) = 0;
};
