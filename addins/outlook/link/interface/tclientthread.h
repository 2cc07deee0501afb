#pragma once
#include "link/base/tbase.h"
#include "link/interface/ttransaction.h"
#include "link/transport/ttransport.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace wexmar {

class TXMLInterface;

// The sending half of an interface: one transaction in flight, the rest
// queued in order. Every message gets a connection of its own. Each
// transaction carries "Client" = name + "#" + its number, and only an answer
// with that exact text ends it: a late answer is dropped, never taken for
// the next transaction's.
class TClientThread : public TMBoxThread
{
public:
    TClientThread(const std::string& clientName, TXMLInterface& owner);
    ~TClientThread() noexcept(false) override;

    // From any thread; the outcome comes later on this thread.
    void send(std::unique_ptr<TTransaction> transaction);
    void sendNow(std::unique_ptr<TCommandMsgBase> message);
    const std::string& clientName() const { return _clientName; }

protected:
    void onStart() override;
    void handle(TEvent* event) override;
    void onTimeout() override;

private:
    class Listener;

    void begin(std::unique_ptr<TTransaction> transaction);
    void startNext();
    void finishCurrent(TXMLDoc* response);
    bool deliver(TCommandMsgBase& message);

    const std::string _clientName;
    TXMLInterface& _owner;
    std::unique_ptr<Listener> _listener;
    std::unique_ptr<TTransaction> _current;
    std::string _currentClient;
    std::deque<std::unique_ptr<TTransaction>> _queue;
    uint64_t _number = 0;
};

}
