/*
 * Looks the channel up anew for each message, so that sender and receiver may be made in either
 * order. The transport's lock spans lookup and push, one send at a time.
 */
#include "command/ttransportmemtx.h"

#include "base/tlockguard.h"
#include "command/tcommandmsgbase.h"
#include "command/ttransportmemrx.h"
#include "log/tassert.h"
#include "log/tlogtext.h"

TTransportMemTx::TTransportMemTx(const std::string& name) : TTransportTx(name, "MEM." + name)
{
}

void TTransportMemTx::send(std::unique_ptr<TCommandMsgBase> message)
{
    if (!message)
        return;
    TLockGuard guard(lock());
    std::shared_ptr<TTransportMemRx::Channel> channel = findMemChannel(getAddress());
    if (!channel)
        return;
    if (logger()->isTraceEnabled())
        LOG4CXX_TRACE(logger(), "--> TX: " << TLogText::loggable(message->toString()));
    // The queue takes a raw pointer; receive wraps it again and deletes it.
    channel->push(message.release());
}

void TTransportMemTx::sendData(const char*, std::size_t)
{
    TASSERT(logger(), 0);
}
