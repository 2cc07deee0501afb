#pragma once
#include "command/tlinkjunk.h"
#include "command/ttransportrx.h"
#include "platform/tnamedpipe.h"

#include <atomic>
#include <memory>
#include <mutex>

// Receives one message per exchange from another process of the same user:
// the named pipe carries the decimal port of a loopback connection, which
// then carries the message. Only envelopes reach the listeners; junk is
// counted in one warning a period.
class TTransportIPCSocketRx : public TTransportRx
{
public:
    explicit TTransportIPCSocketRx(const std::string& name);

    bool receive() override;
    // Ends a wait for the pipe within one wait step.
    void interrupt() override;

    // The data port named by a pipe message; 0 when it names none.
    static uint16_t parsePort(const std::string& text);

protected:
    bool doOpen() override { _interrupted.store(false); return true; }
    bool doClose() override { return true; }

private:
    bool readPort(std::string& text);

    const std::string _name;
    std::mutex _pipeMutex;
    std::shared_ptr<TNamedPipe> _pipe;
    // Kept until the next open, so an interrupt between two exchanges counts.
    std::atomic<bool> _interrupted{false};
    TLinkJunk _junk{logger()};  // locks itself
};
