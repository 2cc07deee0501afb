#pragma once
#include "command/tifcommand.h"

#include <cstdint>

// The interface "ADDIN" of the runtime's server for the mail-client add-in:
// the add-in's requests arrive over TCP, one connection each, and the answers
// leave through the add-in's pipe and a data connection it opens back.
class TIfRuntimeAddin : public TIfCommand
{
public:
    enum Side { IF_CLIENT = 0, IF_SERVER = 1 };
    // The base port of the requests; the port offset is added. The answers'
    // data port is the kernel's pick for each answer: the pipe names it.
    enum Ports { RequestPort = 9250 };
    static const char* const kRequestReceiverName;
    static const char* const kAnswerPipeName;

    TIfRuntimeAddin(TTransportRx* receiver, TTransportTx* sender);
    ~TIfRuntimeAddin() override;

    // New transports of the side; the caller owns them. Only the server side
    // exists in the runtime: the client side is null (logged assertion).
    static TTransportRx* createRxTransport(int side);
    static TTransportTx* createTxTransport(int side);
};
