#pragma once
#include "link/base/tmodule.h"
#include "link/transport/ttransport.h"

#include <memory>

namespace wexmar {

class TClientThread;
class TServerThread;

// One receiving and one sending transport made into a module: a server
// thread keeps the receiver reading, a client thread sends transactions one
// at a time. The owner makes and keeps the transports; the interface makes
// its threads when asked to.
class TXMLInterface : public TModule
{
public:
    TXMLInterface(const std::string& name, TTransport* incoming, TTransport* outgoing);
    ~TXMLInterface() override;

    void addServer();
    // Answers are matched by "Client": clientName + "#" + a number per
    // transaction. The default time-out is for transactions given none.
    void addClient(const std::string& clientName);
    TClientThread* client() { return _client.get(); }
    TTransport* incoming() { return _incoming; }
    TTransport* outgoing() { return _outgoing; }
    const TLoggerPtr& logger() const { return _logger; }

protected:
    bool OnInitialize() override;
    bool OnStart() override;
    void OnStop() override;
    void OnTerminate() override {}
    bool hasServer() const { return _server != nullptr; }

private:
    bool openAll();

    TTransport* const _incoming;
    TTransport* const _outgoing;
    TLoggerPtr _logger;
    std::unique_ptr<TServerThread> _server;
    std::unique_ptr<TClientThread> _client;
};

}
