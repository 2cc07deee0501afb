/*
 * Takes one optional receiving and one optional sending transport through the module's life cycle.
 * addServer and addClient have to come before the start, since OnStart starts just the threads
 * that exist by then. Stopping ends the threads first and closes the transports after.
 */
#include "link/interface/txmlinterface.h"

#include "link/interface/tclientthread.h"
#include "link/interface/tserverthread.h"

#include <cassert>

namespace wexmar {

TXMLInterface::TXMLInterface(const std::string& name, TTransport* incoming, TTransport* outgoing)
    : TModule("int." + name), _incoming(incoming), _outgoing(outgoing), _logger(getLogger("int." + name))
{
    assert(!incoming || incoming->getDir() == TTransport::INBOUND);
    assert(!outgoing || outgoing->getDir() == TTransport::OUTBOUND);
}

TXMLInterface::~TXMLInterface()
{
    // The server goes before the client; member destruction alone would take them in the reverse
    // order.
    _server.reset();
    _client.reset();
}

void TXMLInterface::addServer()
{
    if (_incoming && !_server)
        _server = std::make_unique<TServerThread>(GetName() + ".svr", *_incoming);
}

void TXMLInterface::addClient(const std::string& clientName)
{
    if (_outgoing && !_client)
        _client = std::make_unique<TClientThread>(clientName, *this);
}

bool TXMLInterface::openAll()
{
    bool ok = true;
    // A failed first open does not skip the second transport.
    for (TTransport* transport : {_incoming, _outgoing})
        if (transport && !transport->open())
            ok = false;
    return ok;
}

bool TXMLInterface::OnInitialize()
{
    return openAll();
}

bool TXMLInterface::OnStart()
{
    // OnStop closes the transports, so a later start has to reopen them before the threads run.
    if (!openAll())
        return false;
    if (_server)
        _server->start();
    if (_client)
        _client->start();
    return true;
}

void TXMLInterface::OnStop()
{
    if (_server)
        _server->stop();
    if (_client)
        _client->stop();
    for (TTransport* transport : {_incoming, _outgoing}) {
        if (!transport)
            continue;
        transport->disconnect();
        transport->close();
    }
}

}
