#pragma once
#include "link/command/tcommandmsgbase.h"

#include <cstdint>
#include <memory>

namespace wexmar {

class TTransport;

// A request and the wait for its answer. Its outcome comes on the client's
// thread: onResponse with the answer, or onTimeout (no answer in time, or
// the request could not be sent at all).
class TTransaction
{
public:
    TTransaction(std::unique_ptr<TCommandMsgBase> request, int64_t timeout);
    virtual ~TTransaction() = default;

    // Sends a copy; the transaction keeps its request.
    void send(TTransport& transport);
    virtual void onResponse(TXMLDoc& response) = 0;
    virtual void onTimeout() = 0;

    TCommandMsgBase& request() { return *_request; }
    bool expectsResponse() { return !_request->isAsync(); }
    bool expired(int64_t now) const { return now >= _start + _timeout; }
    int64_t timeLeft(int64_t now) const { return _start + _timeout - now; }

private:
    std::unique_ptr<TCommandMsgBase> _request;
    const int64_t _timeout;
    int64_t _start = 0;
};

}
