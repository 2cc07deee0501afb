#pragma once
#include "base/tevent.h"
#include "base/tmboxthread.h"
#include "base/tmodule.h"
#include "base/tstoprequest.h"
#include "base/tthread.h"
#include "command/tcommandmsgbase.h"
#include "command/ttransportrx.h"
#include "command/ttransporttx.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The transports of an interface that owns them: such a subclass holds
// them in this base, listed before the interface, so that they are made
// before it and gone after it.
struct TXMLInterfaceTransports
{
    std::unique_ptr<TTransportRx> ownedRx;
    std::unique_ptr<TTransportTx> ownedTx;
};

// An endpoint bound to a receiving and a sending transport (either may be
// absent; neither is owned: both outlive the interface), with two optional halves made by subclasses: a server thread that
// runs the receiving transport's loop, and a client that sends requests as
// transactions, one in flight at a time, the rest queued in arrival order.
class TXMLInterface : public TModule
{
public:
    class Server;
    class Client;

    TXMLInterface(const std::string& name, TTransportRx* receiver, TTransportTx* sender);
    ~TXMLInterface() override;

    Client* getClient() const { return _client.get(); }
    TTransportTx* getTransmitTransport() const { return _sender; }
    TTransportRx* getReceiveTransport() const { return _receiver; }
    Server* getServer() const { return _server.get(); }
    const std::string& getServerName() const { return _serverName; }
    const std::string& getClientName() const { return _clientName; }
    const TLoggerPtr& logger() const { return _logger; }
    // What its server and client threads work under: raised first by the
    // stop, so that their pauses end at once; cleared by the start.
    const TStopRequest& stopRequest() const { return _stopRequest; }

    // Hands the transaction (owned from now on) to the client.
    template <class T>
    bool send(std::unique_ptr<T> transaction);
    // Ahead of the transactions waiting (see Client::sendFirst).
    template <class T>
    bool sendFirst(std::unique_ptr<T> transaction);
    // Hands the transactions (a vector of the client's transactions) over as
    // one: queued together, in their order.
    template <class Transactions>
    bool sendAll(Transactions transactions);

protected:
    bool OnInitialize() override { return true; }
    bool OnStart() override;
    void OnStop() override;
    void OnTerminate() override {}

    // For subclass constructors.
    void createServer();
    void setClient(std::unique_ptr<Client> client);

private:
    TLoggerPtr _logger;
    TTransportRx* _receiver;
    TTransportTx* _sender;
    const std::string _serverName;
    const std::string _clientName;
    std::unique_ptr<Server> _server;
    std::unique_ptr<Client> _client;
    TStopRequest _stopRequest;
    // Told by the server thread after each attempt to open the receiver, so
    // that a start waits for the opening rather than in fixed steps.
    std::mutex _openMutex;
    std::condition_variable _openAttempted;
    // Under _openMutex: the server thread's attempts to open the receiver.
    unsigned _openAttempts = 0;
};

// Runs the receiving transport: open it, receive, and after a failure close
// it and reopen it after a wait.
class TXMLInterface::Server : public TThread
{
public:
    explicit Server(TXMLInterface& owner);
    ~Server() noexcept(false) override;
    void join() override;

protected:
    void run() override;

private:
    TXMLInterface& _owner;
};

#include "command/txmlinterfaceclient.h"

template <class T>
bool TXMLInterface::send(std::unique_ptr<T> transaction)
{
    if (!_client)
        return false;
    return _client->send(std::unique_ptr<Client::Transaction>(std::move(transaction)));
}

template <class T>
bool TXMLInterface::sendFirst(std::unique_ptr<T> transaction)
{
    if (!_client)
        return false;
    return _client->sendFirst(std::unique_ptr<Client::Transaction>(std::move(transaction)));
}

template <class Transactions>
bool TXMLInterface::sendAll(Transactions transactions)
{
    if (!_client)
        return false;
    return _client->sendAll(std::move(transactions));
}
