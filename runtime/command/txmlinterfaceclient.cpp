/*
 * Sends requests as transactions and matches answers to them. Callers only post events; the
 * client's mailbox thread handles them one by one, so the current transaction, the queue and the
 * sequence number need no lock. A transaction passes from newTransaction to startTransaction and,
 * if it awaits an answer, stays current until incomingResponse or onTimeout ends it; startNext
 * then takes the next from the queue. The listener brings responses into the same mailbox. While a
 * transaction is current, the thread's time-out is the time it has left.
 */
#include "command/txmlinterface.h"

#include "base/ttimings.h"
#include "common/watchdogscope.h"
#include "log/tassert.h"
#include "log/tlogtext.h"

#include <apr_time.h>

#include <algorithm>

TXMLInterface::Client::Client(TXMLInterface& owner, bool stopWhenIdle, bool correlate)
    : _owner(owner), _name(owner.getClientName()), _logger(getLogger(_name)), _correlate(correlate),
      _thread(new Thread(*this, stopWhenIdle))
{
}

TXMLInterface::Client::~Client()
{
    // No more responses first: a post could restart a thread that stops
    // when idle.
    if (_listenerAttached && _owner.getReceiveTransport())
        _owner.getReceiveTransport()->removeListener(_listener.get());
    _thread->stop();
    _thread.reset();
}

// Cuts at the last '#', so that a name holding one itself survives: "A#B#7" gives "A#B". Text
// without a mark comes back whole.
std::string TXMLInterface::Client::nameOf(const std::string& correlation)
{
    const std::string::size_type mark = correlation.rfind('#');
    return mark == std::string::npos ? correlation : correlation.substr(0, mark);
}

bool TXMLInterface::Client::send(std::unique_ptr<Transaction> transaction)
{
    if (!transaction)
        return false;
    // Done before the post: from then on the transaction belongs to the client's thread.
    prepare(*transaction);
    _thread->post(new TransactionEvent(std::move(transaction)));
    return true;
}

bool TXMLInterface::Client::sendFirst(std::unique_ptr<Transaction> transaction)
{
    if (!transaction)
        return false;
    prepare(*transaction);
    _thread->post(new TransactionEvent(std::move(transaction), true));
    return true;
}

bool TXMLInterface::Client::sendAll(std::vector<std::unique_ptr<Transaction>> transactions)
{
    // Nulls go first, since prepare is given a reference to each entry; a list of nulls alone
    // counts as empty.
    transactions.erase(std::remove(transactions.begin(), transactions.end(), nullptr), transactions.end());
    if (transactions.empty())
        return false;
    for (std::unique_ptr<Transaction>& transaction : transactions)
        prepare(*transaction);
    _thread->post(new TransactionsEvent(std::move(transactions)));
    return true;
}

void TXMLInterface::Client::prepare(Transaction& transaction)
{
    transaction.setLogger(_logger);
}

void TXMLInterface::Client::sendNow(std::unique_ptr<TCommandMsgBase> message)
{
    _thread->post(new SendNowEvent(std::move(message)));
}

void TXMLInterface::Client::start()
{
    // A thread that stops when idle is left alone here: a post starts it.
    if (!_thread->stopsWhenIdle())
        _thread->start();
}

void TXMLInterface::Client::stop()
{
    _thread->stop();
}

void TXMLInterface::Client::clearQueue()
{
    // The thread uses the queue without a lock, so it must be disabled before anyone else empties
    // it.
    TASSERT(_logger, ! _thread->enabled());
    _thread->clear();
}

std::unique_ptr<TXMLInterface::Client::Listener> TXMLInterface::Client::createListener()
{
    return std::unique_ptr<Listener>(new Listener(*this));
}

void TXMLInterface::Client::attachListener()
{
    // The thread may start many times, but the receiver must hold the listener once, or each
    // response would be posted twice.
    if (_listenerAttached)
        return;
    _listener = createListener();
    if (TTransportRx* receiver = _owner.getReceiveTransport())
        receiver->addListener(_listener.get());
    _listenerAttached = true;
}

// ---- Transaction

TXMLInterface::Client::Transaction::Transaction(std::unique_ptr<TCommandMsgBase> message,
                                                int64_t timeout)
    : _timeout(timeout), _message(std::move(message))
{
}

TXMLInterface::Client::Transaction::Transaction(std::unique_ptr<TCommandMsgBase> message)
    : Transaction(std::move(message), TTimings::get(TTimings::TransactionTimeout))
{
}

bool TXMLInterface::Client::Transaction::send(TTransportTx& transport)
{
    // The time allowed counts from here, so building and sending the request use it up too.
    _start = apr_time_now();
    if (!prepareMessage())
        return false;
    // The correlation goes before the client info, which it already carries in front of its '#'.
    if (!_correlation.empty())
        _message->setClientInfo(_correlation);
    else if (!_clientInfo.empty())
        _message->setClientInfo(_clientInfo);
    // A clone goes out because the transport consumes what it sends, while expectsResponse still
    // needs the message afterwards.
    transport.send(_message->cloneMessage());
    return true;
}

TCommandMsgBase* TXMLInterface::Client::Transaction::prepareMessage()
{
    // Built on the first call and then kept. If buildRequest gives null, send returns false and
    // the transaction never becomes current.
    if (!_message)
        _message = buildRequest();
    return _message.get();
}

int64_t TXMLInterface::Client::Transaction::timeLeft(int64_t now) const
{
    // With a start of 1000 and a time-out of 500, 100 is left at 1400; at 1600 the result is -100,
    // raised to 1. It must not be 0, which startNext sets when nothing is in flight.
    const int64_t left = _start + _timeout - now;
    return left > 0 ? left : 1;
}

bool TXMLInterface::Client::Transaction::expectsResponse()
{
    return !_message || !_message->isAsync();
}

// ---- Listener

TXMLInterface::Client::Listener::Listener(Client& client)
    : TTransportRx::Listener(client.getName()), _client(client)
{
}

bool TXMLInterface::Client::Listener::accept(TCommandMsgBase&)
{
    // Takes everything: whether a response fits is decided on the client's thread, where the
    // current transaction may be read.
    return true;
}

void TXMLInterface::Client::Listener::onMessage(TCommandMsgBase& message)
{
    _client.getThread().post(new IncomingResponseEvent(message.cloneMessage()));
}

// ---- Thread

TXMLInterface::Client::Thread::Thread(Client& client, bool stopWhenIdle)
    : TMBoxThread(client.getName(), 0, stopWhenIdle), _client(client)
{
}

TXMLInterface::Client::Thread::~Thread() noexcept(false)
{
    stop();
}

void TXMLInterface::Client::Thread::clear()
{
    checkStopped();
    // Waiting and current transactions are deleted without a call to onTimeout.
    _queue.clear();
    _current.reset();
    setTimeout(0);
}

void TXMLInterface::Client::Thread::onStart()
{
    _client.attachListener();
}

void TXMLInterface::Client::Thread::handle(TEvent* event)
{
    TStopRequest::Scope stoppable(_client.getInterface().stopRequest());
    // Catches a handler entered from within another, which would change the current transaction
    // and the queue while the outer one uses them.
    TASSERT(_client.logger(), _executionCount == 0);
    ++_executionCount;
    switch (event->getType()) {
    case 0: {
        auto* posted = static_cast<TransactionEvent*>(event);
        newTransaction(std::move(posted->transaction), posted->first);
        break;
    }
    case 1:
        sendNow(std::move(static_cast<SendNowEvent*>(event)->message));
        break;
    case 2:
        if (TCommandMsgBase* response = static_cast<IncomingResponseEvent*>(event)->message.get())
            incomingResponse(*response);
        break;
    case 3:
        // As if posted one by one, but no other event comes between them.
        for (std::unique_ptr<Transaction>& transaction : static_cast<TransactionsEvent*>(event)->transactions)
            newTransaction(std::move(transaction));
        break;
    default:
        break;
    }
    --_executionCount;
    TASSERT(_client.logger(), _executionCount == 0);
}

void TXMLInterface::Client::Thread::newTransaction(std::unique_ptr<Transaction> transaction, bool first)
{
    if (!transaction)
        return;
    if (_current) {
        // An expired transaction does not hold up the new one: the new one is queued, the old one
        // is told of its time-out, and startNext takes the front. Transactions already waiting
        // thus keep their turn, unless first is set.
        const bool expired = _current->isExpired(apr_time_now());
        if (!expired)
            LOG4CXX_DEBUG(_client.logger(), " " << getName() << ": adding command to queue. Item="
                          << (first ? 0 : _queue.size()));
        if (first)
            _queue.push_front(std::move(transaction));
        else
            _queue.push_back(std::move(transaction));
        if (!expired)
            return;
        _current->onTimeout();
        _current.reset();
        startNext();
        return;
    }
    startTransaction(std::move(transaction));
    // Nothing is in flight when the send failed or no answer is due.
    if (!_current)
        startNext();
}

void TXMLInterface::Client::Thread::startTransaction(std::unique_ptr<Transaction> transaction)
{
    // Null while the request is still to be built, which happens only in send below.
    TCommandMsgBase* message = transaction->getMessage();
    const std::string url = message ? message->findType() : std::string("Unknown URL");
    WatchdogScope scope(_client.getInterface().GetName(), "_startTransaction " + TLogText::loggable(url),
                        TTimings::get(TTimings::WatchedOperationLimit));
    TTransportTx* sender = _client.getInterface().getTransmitTransport();
    if (sender && !sender->isOpen())
        sender->open();
    if (_client.correlates()) {
        const std::string name = transaction->getClientInfo().empty()
            ? _client.getName() : transaction->getClientInfo();
        // Set before the send, which writes it into the message. Client info "Scan" and a sequence
        // number of 6 give "Scan#7", so two requests of the same name can be told apart.
        transaction->setCorrelation(name + "#" + std::to_string(++_sequence));
    }
    // The order matters: expectsResponse looks at the message that send may just have built. If
    // either is false, the transaction is deleted below with neither onResponse nor onTimeout
    // called from here.
    if (sender && transaction->send(*sender) && transaction->expectsResponse()) {
        _current = std::move(transaction);
        setTimeout(_current->timeLeft(apr_time_now()));
    }
    transaction.reset();
    // An answer still awaited does not keep the sender open, as it arrives through the receiving
    // transport.
    if (_queue.empty())
        closeSenderWhenIdle();
}

void TXMLInterface::Client::Thread::startNext()
{
    // Goes on past transactions that end at once, such as asynchronous ones, until one awaits its
    // answer or the queue is empty.
    while (!_current && !_queue.empty()) {
        std::unique_ptr<Transaction> next = std::move(_queue.front());
        _queue.pop_front();
        startTransaction(std::move(next));
    }
    if (!_current)
        setTimeout(0);
}

void TXMLInterface::Client::Thread::incomingResponse(TCommandMsgBase& response)
{
    const std::string correlation = response.getClientInfo();
    if (!_current) {
        // Warns only if the part before the '#' is this client's name; an answer to a transaction
        // with other client info is dropped without a log line.
        if (!correlation.empty() && nameOf(correlation) == nameOf(_client.getName()))
            LOG4CXX_WARN(_client.logger(), "late response dropped: " << TLogText::loggable(correlation));
        return;
    }
    // A server that copies "Client" back tells which request it answers; one
    // that sends none is matched by order.
    if (!correlation.empty() && !_current->getCorrelation().empty()
        && correlation != _current->getCorrelation()) {
        // If number 7 timed out and 8 is in flight, a late answer to 7 ends here, and 8 goes on
        // waiting with its time-out untouched.
        LOG4CXX_WARN(_client.logger(), "response " << TLogText::loggable(correlation)
                     << " dropped: the transaction in flight is " << _current->getCorrelation());
        return;
    }
    {
        // Watches only the handling and deletion of this transaction; startNext runs outside,
        // since startTransaction sets up its own scope.
        WatchdogScope scope(_client.getInterface().GetName(), "IncomingResponseEvent",
                            TTimings::get(TTimings::WatchedOperationLimit));
        _current->onResponse(response);
        if (_current->awaitsAnotherAnswer()) {
            setTimeout(_current->timeLeft(apr_time_now()));
            return;
        }
        _current.reset();
    }
    startNext();
}

// Goes out past the queue and leaves the transaction in flight and its time-out alone; no answer
// is tracked for it.
void TXMLInterface::Client::Thread::sendNow(std::unique_ptr<TCommandMsgBase> message)
{
    WatchdogScope scope(_client.getInterface().GetName(), "SendNowEvent",
                        TTimings::get(TTimings::WatchedOperationLimit));
    TTransportTx* sender = _client.getInterface().getTransmitTransport();
    if (!sender)
        return;
    if (!sender->isOpen())
        sender->open();
    sender->send(std::move(message));
    // With transactions waiting the sender stays open, as the next one would have to reopen it.
    if (_queue.empty())
        closeSenderWhenIdle();
}

void TXMLInterface::Client::Thread::closeSenderWhenIdle()
{
    TTransportTx* sender = _client.getInterface().getTransmitTransport();
    if (sender && sender->isOpen())
        sender->close();
}

void TXMLInterface::Client::Thread::onTimeout()
{
    TStopRequest::Scope stoppable(_client.getInterface().stopRequest());
    if (!_current)
        return;
    const int64_t now = apr_time_now();
    // The wait may end before the transaction's time is up; the remainder is then set anew.
    if (_current->isExpired(now)) {
        _current->onTimeout();
        _current.reset();
        startNext();
    } else {
        setTimeout(_current->timeLeft(now));
    }
}

bool TXMLInterface::Client::Thread::isIdle()
{
    // An empty mailbox is not enough: a thread that stops when idle must stay while an answer is
    // awaited.
    return !_current && _queue.empty() && TMBoxThread::isIdle();
}
