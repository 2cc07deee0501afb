/*
 * Stamps the start time, then sends a clone, so the time spent sending counts against the
 * time-out.
 */
#include "link/interface/ttransaction.h"

#include "link/base/currenttimeus.h"
#include "link/transport/ttransport.h"

namespace wexmar {

TTransaction::TTransaction(std::unique_ptr<TCommandMsgBase> request, int64_t timeout)
    : _request(std::move(request)), _timeout(timeout)
{
}

void TTransaction::send(TTransport& transport)
{
    _start = currentTimeUs();
    transport.send(_request->clone());
}

}
