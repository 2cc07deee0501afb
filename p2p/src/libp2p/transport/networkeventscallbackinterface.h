#pragma once

// Readiness of one socket.
class NetworkEventsCallbackInterface
{
public:
    virtual ~NetworkEventsCallbackInterface() = default;
    // Data to read, or a connection to accept.
    virtual void OnCanRead() = 0;
    // Never produced: sockets are watched for reading only.
    virtual void OnCanWrite() = 0;
};
