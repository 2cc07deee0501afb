/*
 * Maps addresses to receivers it does not own, through one instance built on first use.
 */
#include "transport/httpmgr.h"

#include "base/tlockguard.h"

HttpMgr& HttpMgr::getInstance()
{
    static HttpMgr instance;
    return instance;
}

void HttpMgr::add(const std::string& address, TTransportHttpClientSideRx* receiver)
{
    TLockGuard guard(_lock);
    _receivers[address] = receiver;
}

void HttpMgr::remove(const std::string& address, TTransportHttpClientSideRx* receiver)
{
    TLockGuard guard(_lock);
    auto found = _receivers.find(address);
    // If B has replaced A at an address, A's late removal must leave B's entry in place.
    if (found != _receivers.end() && found->second == receiver)
        _receivers.erase(found);
}

TTransportHttpClientSideRx* HttpMgr::find(const std::string& address)
{
    TLockGuard guard(_lock);
    auto found = _receivers.find(address);
    return found == _receivers.end() ? nullptr : found->second;
}
