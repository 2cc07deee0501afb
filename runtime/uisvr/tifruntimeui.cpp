/*
 * Chooses the transports for the two ends of the UI interface and works out their ports. Both
 * factories read the runtime mode at each call: modes 0 and 1 give HTTP for either side, mode 2
 * gives sockets for the server side, and other modes run into an assertion. The HTTP client and
 * server both take their port from uiPort, so an offset moves them together.
 */
#include "uisvr/tifruntimeui.h"

#include "common/truntimesettings.h"
#include "log/tassert.h"
#include "transport/transporturl.h"
#include "transport/ttransporthttpclientsiderx.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "transport/ttransporthttpserversiderx.h"
#include "transport/ttransporthttpserversidetx.h"
#include "transport/ttransportsocketrx.h"
#include "transport/ttransportsockettx.h"

namespace {
const TLoggerPtr& factoryLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.RT.IF.UI");
    return logger;
}

std::string clientAddress()
{
    // The address the server binds: "localhost" may name ::1 first.
    return TransportURL("http", "127.0.0.1", TIfRuntimeUI::uiPort());
}
}

TIfRuntimeUI::TIfRuntimeUI(const std::string& name, TTransportRx* receiver, TTransportTx* sender)
    : TIfCommand(name, receiver, sender, 1)
{
}

TIfRuntimeUI::~TIfRuntimeUI() = default;

uint16_t TIfRuntimeUI::uiPort()
{
    return TRuntimeSettings::port(UIPort);
}

TTransportRx* TIfRuntimeUI::createRxTransport(int side)
{
    const int mode = TRuntimeSettings::runtimeMode();
    if (mode == 0 || mode == 1) {
        if (side == IF_CLIENT)
            return new TTransportHttpClientSideRx(clientAddress(), "UI");
        return new TTransportHttpServerSideRx("UISVR", uiPort());
    }
    if (mode == 2) {
        // Mode 2 has no client side. The tests look for this exact condition text at the start of
        // the log message, so a change here needs one there.
        TASSERT_TEXT(factoryLogger(), side == IF_SERVER, "type == IF_SERVER");
        return new TTransportSocketRx(TRuntimeSettings::port(AddinReceivePort), "ADDIN");
    }
    // The tests reach this with mode 5 and expect a std::runtime_error.
    TASSERT(factoryLogger(), 0);
    return nullptr;
}

TTransportTx* TIfRuntimeUI::createTxTransport(int side)
{
    const int mode = TRuntimeSettings::runtimeMode();
    if (mode == 0 || mode == 1) {
        if (side == IF_CLIENT)
            return new TTransportHttpClientSideTx(clientAddress(), "UI");
        return new TTransportHttpServerSideTx("UISVR", uiPort());
    }
    if (mode == 2) {
        TASSERT_TEXT(factoryLogger(), side == IF_SERVER, "type == IF_SERVER");
        // A connection needs a host: the add-in listens on the loopback address.
        return new TTransportSocketTx("127.0.0.1", TRuntimeSettings::port(AddinSendPort));
    }
    TASSERT(factoryLogger(), 0);
    return nullptr;
}
