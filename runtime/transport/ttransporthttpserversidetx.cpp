/*
 * Hands a response back to the HTTP request it answers, which writes it on its own connection.
 */
#include "transport/ttransporthttpserversidetx.h"

#include "transport/ttransporthttpserversiderx.h"

TTransportHttpServerSideTx::TTransportHttpServerSideTx(const std::string& name, uint16_t)
    : TTransportTx(name, "HTTP." + name)
{
}

void TTransportHttpServerSideTx::send(std::unique_ptr<TCommandMsgBase> message)
{
    TResponse* response = dynamic_cast<TResponse*>(message.get());
    auto* request = response ? dynamic_cast<TTransportHttpServerSideRx::Request*>(response->getRequest())
                             : nullptr;
    // Null for a message that is no response, or a response whose request is of another type.
    if (!request) {
        LOG4CXX_ERROR(logger(), "could not find request...");
        return;
    }
    request->setTraceLogger(logger());
    request->reply(*response);
}
