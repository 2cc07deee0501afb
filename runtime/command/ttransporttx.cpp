/*
 * Turns a message into text and writes it under the transport's lock, so that concurrent sends do
 * not mix their bytes.
 */
#include "command/ttransporttx.h"

#include "base/tlockguard.h"
#include "command/tcommandmsgbase.h"
#include "log/tlogtext.h"

TTransportTx::TTransportTx(const std::string& address, const std::string& id)
    : TTransport(Sending, address, id)
{
}

void TTransportTx::send(std::unique_ptr<TCommandMsgBase> message)
{
    if (!message)
        return;
    TLockGuard guard(lock());
    const std::string text = message->toString();
    LOG4CXX_TRACE(logger(), "--> TX: " << TLogText::loggable(text));
    // Counts the NUL that ends c_str: a text of 5 bytes goes out as 6.
    sendData(text.c_str(), text.size() + 1);
}
