#pragma once
#include "base/tlock.h"

#include <map>
#include <string>

class TTransportHttpClientSideRx;

// The process-wide registry of HTTP client receivers by address, guarded by
// the lock "HttpMgr". A later registration of an address replaces the
// earlier one; a receiver takes its own entry out when it ends.
class HttpMgr
{
public:
    static HttpMgr& getInstance();

    void add(const std::string& address, TTransportHttpClientSideRx* receiver);
    // Only when the entry is still this receiver.
    void remove(const std::string& address, TTransportHttpClientSideRx* receiver);
    TTransportHttpClientSideRx* find(const std::string& address);

private:
    HttpMgr() : _lock("HttpMgr") {}

    TLock _lock;
    std::map<std::string, TTransportHttpClientSideRx*> _receivers;
};
