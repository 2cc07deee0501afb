/*
 * Passes queued peer texts to the listeners one per receive call, while the receiver registered
 * with the binding fills the queue from other threads.
 */
#include "p2p/ttransportp2prx.h"

#include "base/tlockguard.h"
#include "p2p/tp2p.h"
#include "p2p/ttransportp2ptx.h"

TTransportP2PRx::TTransportP2PRx(TP2P& binding, const std::string& ownId, int kind, const std::string& name)
    : TTransportRx(ownId, "P2P." + name),
      _binding(binding),
      _ownId(ownId),
      _kind(kind),
      _queue(name, 0),
      _receiver(std::make_shared<TTransportP2PMessageReceiver>(_queue))
{
}

TTransportP2PRx::~TTransportP2PRx()
{
    if (isOpen())
        close();
}

std::string TTransportP2PRx::serviceId() const
{
    return TTransportP2PTx::serviceId(_ownId, _kind);
}

bool TTransportP2PRx::doOpen()
{
    _binding.addServiceReceiver(serviceId(), _receiver);
    return true;
}

bool TTransportP2PRx::doClose()
{
    _binding.removeServiceReceiver(serviceId(), _receiver);
    return true;
}

bool TTransportP2PRx::receive()
{
    if (!isOpen())
        open();
    std::unique_ptr<TTransportP2PMessageReceiver::Entry> entry;
    // A pop may also end on a wake-up left by an earlier push: only an
    // interrupt ends the wait without a text.
    while (!entry) {
        // exchange clears the flag, so one interrupt ends one wait. Testing before each pop means
        // an interrupt that came before receive is still noticed.
        if (_interrupted.exchange(false))
            return false;
        entry.reset(_queue.pop());
    }
    _sourceUserId = entry->sourceUserId;
    deliver(entry->text.c_str(), entry->text.size());
    _sourceUserId.clear();
    return true;
}

void TTransportP2PRx::interrupt()
{
    // The flag is set before the signal, so the loop finds it when the pop wakes up.
    _interrupted = true;
    _queue.signal();
}

bool TTransportP2PRx::hasPending()
{
    return !_queue.isEmpty();
}

std::string TTransportP2PRx::sourceUserId() const
{
    return _sourceUserId;
}
