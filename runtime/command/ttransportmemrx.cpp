/*
 * Carries message objects within one process through a named queue. The constructor publishes the
 * channel in the registry, a sender finds it by name and pushes, and receive pops the message,
 * notifies the listeners and deletes it. Registry and receiver share ownership of the channel.
 */
#include "command/ttransportmemrx.h"

#include "base/tlockguard.h"
#include "base/ttimings.h"
#include "log/tassert.h"
#include "log/tlogtext.h"

#include <map>

namespace {
struct Registry
{
    TLock lock{"ChannelMutex"};
    std::map<std::string, std::shared_ptr<TTransportMemRx::Channel>> channels;
};

Registry& registry()
{
    // Built on first use, so that a receiver made during static initialisation finds it ready.
    static Registry instance;
    return instance;
}
}

void registerMemChannel(const std::string& name, const std::shared_ptr<TTransportMemRx::Channel>& channel)
{
    Registry& reg = registry();
    TLockGuard guard(reg.lock);
    reg.channels.emplace(name, channel);
}

void unregisterMemChannel(const std::string& name, const TTransportMemRx::Channel* channel)
{
    Registry& reg = registry();
    TLockGuard guard(reg.lock);
    auto found = reg.channels.find(name);
    if (found != reg.channels.end() && found->second.get() == channel)
        reg.channels.erase(found);
}

std::shared_ptr<TTransportMemRx::Channel> findMemChannel(const std::string& name)
{
    Registry& reg = registry();
    TLockGuard guard(reg.lock);
    auto found = reg.channels.find(name);
    // The shared pointer is copied under the lock; it keeps the channel alive for the caller even
    // if the receiver goes right after.
    return found == reg.channels.end() ? nullptr : found->second;
}

TTransportMemRx::Channel::Channel(const std::string& name)
    : TMsqQueue<TCommandMsgBase>(name, TTimings::get(TTimings::MemChannelWait))
{
}

TTransportMemRx::TTransportMemRx(const std::string& name)
    : TTransportRx(name, "MEM" + name), _channel(std::make_shared<Channel>(name))
{
    registerMemChannel(name, _channel);
}

TTransportMemRx::~TTransportMemRx()
{
    unregisterMemChannel(getAddress(), _channel.get());
}

bool TTransportMemRx::receive()
{
    TASSERT(logger(), _channel);
    std::unique_ptr<TCommandMsgBase> message(_channel->pop());
    if (message) {
        if (logger()->isTraceEnabled())
            LOG4CXX_TRACE(logger(), "<-- RX: " << TLogText::loggable(message->toString()));
        notifyListeners(*message);
    }
    // An empty wait is no failure: false would make the server thread close the transport and
    // pause before reopening it.
    return true;
}

void TTransportMemRx::interrupt()
{
    _channel->signal();
}

bool TTransportMemRx::hasPending()
{
    return !_channel->isEmpty();
}
