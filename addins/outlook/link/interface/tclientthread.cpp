/*
 * Sends transactions one at a time and ends those that expect an answer with onResponse or
 * onTimeout. Callers and the listener only post events; the transaction state changes in the
 * start, event and timer hooks. begin sends a request and keeps it in _current while an answer is
 * due. finishCurrent followed by startNext then moves on to the queue.
 */
#include "link/interface/tclientthread.h"

#include "link/base/currenttimeus.h"
#include "log/tlogtext.h"
#include "link/interface/tclientevents.h"
#include "link/interface/txmlinterface.h"

#include <algorithm>

namespace wexmar {

class TClientThread::Listener : public TTransport::Listener
{
public:
    explicit Listener(TClientThread& client) : TTransport::Listener(client.getName()), _client(client) {}
    bool accept(TXMLDoc& message) override
    {
        // A prefix test: the "#" ends the name, so client "cli" does not take an answer for
        // "cli2#5". Whether the number fits is checked later, in the thread's own handle.
        return message.rootName() == "TMsg" &&
               message.getValue("/TMsg/Client").rfind(_client.clientName() + "#", 0) == 0;
    }
    // The transport frees its document after delivery: post a copy.
    void handle(TXMLDoc& message) override { _client.post(new TIncomingResponseEvent(message.clone())); }

private:
    TClientThread& _client;
};

TClientThread::TClientThread(const std::string& clientName, TXMLInterface& owner)
    : TMBoxThread(owner.GetName() + ".cli", 0, false), _clientName(clientName), _owner(owner)
{
}

TClientThread::~TClientThread() noexcept(false)
{
    // The thread stops before the listener is removed and before the members it works on are
    // destroyed.
    if (enabled())
        stop();
    if (_listener && _owner.incoming())
        _owner.incoming()->removeListener(_listener.get());
}

void TClientThread::send(std::unique_ptr<TTransaction> transaction)
{
    post(new TTransactionEvent(std::move(transaction)));
}

void TClientThread::sendNow(std::unique_ptr<TCommandMsgBase> message)
{
    post(new TSendNowEvent(std::move(message)));
}

void TClientThread::onStart()
{
    // Whatever waited when the thread last stopped gets no answer now.
    if (_current)
        finishCurrent(nullptr);
    for (auto& waiting : _queue)
        waiting->onTimeout();
    _queue.clear();
    // The listener stays on the transport across a stop, so a restart must not add it again.
    if (!_listener && _owner.incoming()) {
        _listener = std::make_unique<Listener>(*this);
        _owner.incoming()->addListener(_listener.get());
    }
}

void TClientThread::handle(TEvent* event)
{
    switch (event->getType()) {
    case 0: {
        auto& transaction = static_cast<TTransactionEvent*>(event)->transaction;
        if (_current) {
            // Item is the length before the push, so the first one to wait logs 0.
            LOG4CXX_INFO(_owner.logger(), "adding command to queue. Item=" << _queue.size());
            _queue.push_back(std::move(transaction));
        } else {
            begin(std::move(transaction));
            startNext();
        }
        break;
    }
    case 1:
        // The result is ignored: without a connection this message is lost and nobody is told.
        deliver(*static_cast<TSendNowEvent*>(event)->message);
        break;
    case 2: {
        TXMLDoc& response = *static_cast<TIncomingResponseEvent*>(event)->message;
        // A late "cli#1" fails here, because by then _currentClient is empty or "cli#2".
        if (!_current || response.getValue("/TMsg/Client") != _currentClient) {
            LOG4CXX_DEBUG(_owner.logger(), "answer for no transaction in flight dropped");
            break;
        }
        finishCurrent(&response);
        startNext();
        break;
    }
    default:
        break;
    }
}

void TClientThread::onTimeout()
{
    if (!_current)
        return;
    const int64_t now = currentTimeUs();
    // Woken before the deadline: wait again for the time that is left.
    if (!_current->expired(now)) {
        setTimeout(std::max<int64_t>(1, _current->timeLeft(now)));
        return;
    }
    LOG4CXX_INFO(_owner.logger(), "Transaction timed out.");
    finishCurrent(nullptr);
    startNext();
}

bool TClientThread::deliver(TCommandMsgBase& message)
{
    TTransport& out = *_owner.outgoing();
    if (!out.connect())
        return false;
    // A copy is sent, since the event still owns the message.
    out.send(message.clone());
    out.disconnect();
    return true;
}

void TClientThread::begin(std::unique_ptr<TTransaction> transaction)
{
    TCommandMsgBase& request = transaction->request();
    // Numbers start at 1 and are not reused after a timeout, which is what tells a late answer
    // from a current one.
    _currentClient = _clientName + "#" + std::to_string(++_number);
    request.setClientInfo(_currentClient);
    LOG4CXX_INFO(_owner.logger(), "sending request " << TLogText::loggable(request.getElementType(0)) << "("
                                                      << request.getElementMethod(0) << ")");
    TTransport& out = *_owner.outgoing();
    const bool connected = out.connect();
    if (connected) {
        transaction->send(out);
        out.disconnect();
    }
    // Without an expected answer the transaction ends here with no callback, even if the connect
    // failed.
    if (!transaction->expectsResponse())
        return;
    if (!connected) {
        // Nobody listens: no answer can come, so the transaction fails now.
        transaction->onTimeout();
        return;
    }
    // Set after the send without losing a quick answer: that is posted as an event and handled
    // only after this one.
    _current = std::move(transaction);
    // At least 1, because 0 is the value startNext sets when nothing is in flight.
    setTimeout(std::max<int64_t>(1, _current->timeLeft(currentTimeUs())));
}

void TClientThread::finishCurrent(TXMLDoc* response)
{
    // _current is already empty when the callback runs, and the transaction is destroyed after it.
    std::unique_ptr<TTransaction> done = std::move(_current);
    _currentClient.clear();
    if (response)
        done->onResponse(*response);
    else
        done->onTimeout();
}

void TClientThread::startNext()
{
    // begin leaves _current empty if no answer is due or the connect failed, so the loop goes on
    // until one transaction waits or the queue is empty.
    while (!_current && !_queue.empty()) {
        std::unique_ptr<TTransaction> next = std::move(_queue.front());
        _queue.pop_front();
        begin(std::move(next));
    }
    if (!_current)
        setTimeout(0);
}

}
