#pragma once
#include "base/tmsqqueue.h"
#include "command/ttransportrx.h"

#include <string>

// Collects the answers of HTTP transfers and hands each to its listeners as
// a response, on the thread that runs the receive step.
class TTransportHttpClientSideRx : public TTransportRx
{
public:
    struct IncomingResponse
    {
        std::string body;
        int code = 0;
    };

    // Unless unregistered, the receiver is found in HttpMgr under name.
    TTransportHttpClientSideRx(const std::string& name, const std::string& label, bool unregistered = false);
    ~TTransportHttpClientSideRx() override;

    // Waits for an answer up to the queue's wait; true also when none came.
    bool receive() override;
    void interrupt() override;
    bool hasPending() override;

    // Queues an answer (a transfer's result).
    void queue(const std::string& body, int code);

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }

private:
    const bool _registered;
    TMsqQueue<IncomingResponse> _queue;
};
