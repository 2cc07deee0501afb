/*
 * Hands given transports to the command interface and offers two static factories for the server
 * side's pair, a TCP receiver for requests and a pipe sender for answers.
 */
#include "addin/tifruntimeaddin.h"

#include "common/truntimesettings.h"
#include "log/tassert.h"
#include "transport/ttransportipcsockettx.h"
#include "transport/ttransportsocketrx.h"

const char* const TIfRuntimeAddin::kRequestReceiverName = "rt-addin";
const char* const TIfRuntimeAddin::kAnswerPipeName = "tsvrruntimeaddin_write";

namespace {
// Made on first use, which lets the static factories log without an instance.
const TLoggerPtr& factoryLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.RT.IF.ADDIN");
    return logger;
}
}

TIfRuntimeAddin::TIfRuntimeAddin(TTransportRx* receiver, TTransportTx* sender)
    : TIfCommand("ADDIN", receiver, sender, 0)
{
}

TIfRuntimeAddin::~TIfRuntimeAddin() = default;

TTransportRx* TIfRuntimeAddin::createRxTransport(int side)
{
    // The text after && is true by itself; it only adds readable words to the asserted condition.
    TASSERT(factoryLogger(), side == IF_SERVER && "type == IF_SERVER");
    return new TTransportSocketRx(TRuntimeSettings::port(RequestPort), kRequestReceiverName);
}

TTransportTx* TIfRuntimeAddin::createTxTransport(int side)
{
    TASSERT(factoryLogger(), side == IF_SERVER && "type == IF_SERVER");
    return new TTransportIPCSocketTx(kAnswerPipeName, 0);
}
