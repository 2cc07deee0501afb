#include "command/txmlinterface.h"

#include "base/ttimings.h"

#include <chrono>

TXMLInterface::TXMLInterface(const std::string& name, TTransportRx* receiver, TTransportTx* sender)
    : TModule("Zorbel.RT.IF." + name), _logger(getLogger(GetName())), _receiver(receiver),
      _sender(sender), _serverName(std::string(GetName()) + ".SVR"),
      _clientName(std::string(GetName()) + ".CLI")
{
}

TXMLInterface::~TXMLInterface()
{
    // Threads end before the transports and listeners they use go.
    if (_server)
        _server->stop();
    _client.reset();
    _server.reset();
}

void TXMLInterface::createServer()
{
    _server.reset(new Server(*this));
}

void TXMLInterface::setClient(std::unique_ptr<Client> client)
{
    _client = std::move(client);
}

bool TXMLInterface::OnStart()
{
    _stopRequest.clear();
    unsigned before = 0;
    {
        std::lock_guard<std::mutex> guard(_openMutex);
        before = _openAttempts;
    }
    if (_server)
        _server->start();
    if (_sender)
        _sender->resume();
    if (_client)
        _client->start();
    if (_server && _receiver) {
        // The first attempt of this start tells (a restart's first look
        // finds the receiver its stop closed): a port taken by another
        // program does not keep the start waiting, and the server thread
        // tries again later.
        std::unique_lock<std::mutex> lock(_openMutex);
        _openAttempted.wait_for(lock, std::chrono::microseconds(60 * TTimings::get(TTimings::ServerOpenCheckStep)),
                                [this, before] { return _openAttempts > before || _receiver->isOpen(); });
        if (_receiver->isOpen())
            return true;
        if (_receiver->listens())
            LOG4CXX_ERROR(_logger, "the server is not up: it could not listen on " << _receiver->listeningAddress()
                          << " (is the port taken by another program?); it is tried again");
        else
            LOG4CXX_ERROR(_logger, "the server is not up: its receiving side " << _receiver->listeningAddress()
                          << " could not be opened; it is tried again");
    }
    return true;
}

void TXMLInterface::OnStop()
{
    // The threads' pauses (a retry's, a back-off's) end now, and a send to a
    // far side that is slow to answer ends too: the stop waits for neither.
    _stopRequest.raise();
    if (_sender)
        _sender->interrupt();
    if (_server)
        _server->stop();
    if (_client)
        _client->stop();
    if (_receiver && _receiver->isOpen())
        _receiver->close();
    if (_sender && _sender->isOpen())
        _sender->close();
}

TXMLInterface::Server::Server(TXMLInterface& owner) : TThread(owner.getServerName()), _owner(owner)
{
}

TXMLInterface::Server::~Server() noexcept(false)
{
    stop();
}

void TXMLInterface::Server::join()
{
    if (TTransportRx* receiver = _owner.getReceiveTransport())
        receiver->interrupt();
    TThread::join();
}

void TXMLInterface::Server::run()
{
    TStopRequest::Scope stoppable(_owner._stopRequest);
    TTransportRx* receiver = _owner.getReceiveTransport();
    if (!receiver) {
        disable();
        return;
    }
    if (!receiver->isOpen()) {
        receiver->open();
        {
            std::lock_guard<std::mutex> guard(_owner._openMutex);
            ++_owner._openAttempts;
        }
        _owner._openAttempted.notify_all();
    }
    if (enabled() && receiver->isOpen() && receiver->receive())
        return;
    receiver->close();
    if (enabled())
        condition().timedWait(TTimings::get(TTimings::TransportReopenWait));
}
