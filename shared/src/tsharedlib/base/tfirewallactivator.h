#pragma once
#include "base/tcondition.h"
#include "base/tsocket.h"
#include "base/tthread.h"
#include "log/tloggerptr.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The loopback self-test run before the runtime starts: listens on a random
// loopback port, connects to it, sends a fixed text and checks that it
// arrives. A personal firewall that blocks the program fails it first.
class TFirewallActivator : public TThread
{
public:
    TFirewallActivator();
    ~TFirewallActivator() override;

    // The whole test on the calling thread (timeout in microseconds); true when
    // the text arrived intact. One test per object.
    bool run(int64_t timeout);

    static const char* testText();

protected:
    // The receiving side.
    void run() override;

private:
    void receive(TSocket& connection);

    TLoggerPtr _logger;
    TCondition _done;
    std::unique_ptr<TSocket> _listener;
    std::atomic<bool> _received{false};
    bool _acceptedOnce = false;
};
