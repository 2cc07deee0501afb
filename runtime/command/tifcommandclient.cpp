/*
 * With the filter on, requests carry this client's name and only responses that bring it back are
 * accepted; with it off, the base class's listener and preparation apply unchanged.
 */
#include "command/tifcommand.h"

TIfCommand::Client::Client(TIfCommand& owner, bool filter, bool stopWhenIdle)
    : TXMLInterface::Client(owner, stopWhenIdle), _filter(filter)
{
}

void TIfCommand::Client::prepare(Transaction& transaction)
{
    if (_filter)
        transaction.setClientInfo(getName());
    TXMLInterface::Client::prepare(transaction);
}

std::unique_ptr<TXMLInterface::Client::Listener> TIfCommand::Client::createListener()
{
    if (!_filter)
        return TXMLInterface::Client::createListener();
    return std::unique_ptr<TXMLInterface::Client::Listener>(new Listener(*this));
}

bool TIfCommand::Client::Listener::accept(TCommandMsgBase& message)
{
    // Requests seen on a shared receiver have no TRes and are declined.
    return message.count("/TMsg/TRes") > 0
        && nameOf(message.getClientInfo()) == _client.getName();
}
