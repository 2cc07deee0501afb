#pragma once
// The client half of TXMLInterface; included by txmlinterface.h.

// Sends transactions from its mailbox thread: one in flight, the others
// queued. Every transaction's request carries a correlation in its "Client"
// element (the client name, "#" and a sequence number) which servers copy
// back, so that a late answer to a transaction that timed out is recognised
// and dropped instead of being taken as the answer of the next one.
class TXMLInterface::Client
{
public:
    class Transaction;
    class Thread;
    class Listener;
    class TransactionEvent;
    class TransactionsEvent;
    class SendNowEvent;
    class IncomingResponseEvent;

    // correlate: mark requests with the sequence number in "Client"; off
    // only for peers that must not see the element.
    Client(TXMLInterface& owner, bool stopWhenIdle, bool correlate = true);
    virtual ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Takes the transaction over and posts it; never blocks.
    bool send(std::unique_ptr<Transaction> transaction);
    // The same, queued ahead of every transaction waiting when it is taken
    // (behind the one in flight): a leave-taking that must not wait for
    // what the far side no longer needs.
    bool sendFirst(std::unique_ptr<Transaction> transaction);
    // Takes the transactions over and posts them as one: they are queued
    // together, in their order, with nothing between them.
    bool sendAll(std::vector<std::unique_ptr<Transaction>> transactions);
    // Sends a message without a transaction.
    virtual void sendNow(std::unique_ptr<TCommandMsgBase> message);
    virtual void start();
    virtual void stop();
    // With the thread stopped: drops every transaction without its time-out.
    void clearQueue();

    TXMLInterface& getInterface() const { return _owner; }
    const std::string& getName() const { return _name; }
    const TLoggerPtr& logger() const { return _logger; }
    bool correlates() const { return _correlate; }
    Thread& getThread() { return *_thread; }
    // The client name part of a correlation text ("" when it has none).
    static std::string nameOf(const std::string& correlation);

protected:
    virtual std::unique_ptr<Listener> createListener();
    // Readies a transaction taken over for sending, on the caller's thread.
    virtual void prepare(Transaction& transaction);

private:
    friend class Thread;
    void attachListener();

    TXMLInterface& _owner;
    const std::string _name;
    TLoggerPtr _logger;
    const bool _correlate;
    std::unique_ptr<Listener> _listener;
    bool _listenerAttached = false;
    std::unique_ptr<Thread> _thread;
};

// One request and what to do with its answer.
class TXMLInterface::Client::Transaction
{
public:
    // timeout in microseconds; the message may be null when buildRequest
    // makes it at sending time.
    Transaction(std::unique_ptr<TCommandMsgBase> message, int64_t timeout);
    // With the default transaction time-out.
    explicit Transaction(std::unique_ptr<TCommandMsgBase> message);
    virtual ~Transaction() = default;

    // Stamps the request and sends a copy; false when there is no request.
    virtual bool send(TTransportTx& transport);
    virtual std::unique_ptr<TCommandMsgBase> buildRequest() { return nullptr; }
    // The request, built now when the transaction was made without one.
    TCommandMsgBase* prepareMessage();
    virtual bool isExpired(int64_t now) const { return now >= _start + _timeout; }
    // The answer; valid only during the call.
    virtual void onResponse(TCommandMsgBase& response) = 0;
    // Asked after onResponse: true when that answer ended only one attempt
    // and the transaction waits for the answer to a request it sent again.
    virtual bool awaitsAnotherAnswer() const { return false; }
    virtual void onTimeout() = 0;

    int64_t timeLeft(int64_t now) const;
    bool expectsResponse();
    TCommandMsgBase* getMessage() const { return _message.get(); }
    void setClientInfo(const std::string& info) { _clientInfo = info; }
    const std::string& getClientInfo() const { return _clientInfo; }
    const std::string& getCorrelation() const { return _correlation; }
    void setCorrelation(const std::string& text) { _correlation = text; }
    void setLogger(const TLoggerPtr& logger) { _logger = logger; }
    int64_t getTimeout() const { return _timeout; }

protected:
    const TLoggerPtr& logger() const { return _logger; }

private:
    int64_t _timeout;
    int64_t _start = 0;
    std::unique_ptr<TCommandMsgBase> _message;
    std::string _clientInfo;
    std::string _correlation;
    TLoggerPtr _logger;
};

class TXMLInterface::Client::TransactionEvent : public TEvent
{
public:
    explicit TransactionEvent(std::unique_ptr<Transaction> transaction, bool first = false)
        : TEvent(0), transaction(std::move(transaction)), first(first) {}
    std::string getName() const override { return "TransactionEvent"; }
    std::unique_ptr<Transaction> transaction;
    const bool first;
};

class TXMLInterface::Client::TransactionsEvent : public TEvent
{
public:
    explicit TransactionsEvent(std::vector<std::unique_ptr<Transaction>> transactions)
        : TEvent(3), transactions(std::move(transactions)) {}
    std::string getName() const override { return "TransactionsEvent"; }
    std::vector<std::unique_ptr<Transaction>> transactions;
};

class TXMLInterface::Client::SendNowEvent : public TEvent
{
public:
    explicit SendNowEvent(std::unique_ptr<TCommandMsgBase> message)
        : TEvent(1), message(std::move(message)) {}
    std::string getName() const override { return "SendNowEvent"; }
    std::unique_ptr<TCommandMsgBase> message;
};

class TXMLInterface::Client::IncomingResponseEvent : public TEvent
{
public:
    explicit IncomingResponseEvent(std::unique_ptr<TCommandMsgBase> message)
        : TEvent(2), message(std::move(message)) {}
    std::string getName() const override { return "IncomingResponseEvent"; }
    std::unique_ptr<TCommandMsgBase> message;
};

// Accepts every message and posts a copy of it to the client's thread.
class TXMLInterface::Client::Listener : public TTransportRx::Listener
{
public:
    explicit Listener(Client& client);
    bool accept(TCommandMsgBase& message) override;
    void onMessage(TCommandMsgBase& message) override;

protected:
    Client& _client;
};

// The client's mailbox thread; all transaction state lives here.
class TXMLInterface::Client::Thread : public TMBoxThread
{
public:
    Thread(Client& client, bool stopWhenIdle);
    ~Thread() noexcept(false) override;

    void clear();

protected:
    void onStart() override;
    void handle(TEvent* event) override;
    void onTimeout() override;
    bool isIdle() override;

private:
    void newTransaction(std::unique_ptr<Transaction> transaction, bool first = false);
    void startTransaction(std::unique_ptr<Transaction> transaction);
    void startNext();
    void incomingResponse(TCommandMsgBase& response);
    void sendNow(std::unique_ptr<TCommandMsgBase> message);
    void closeSenderWhenIdle();

    Client& _client;
    std::unique_ptr<Transaction> _current;
    std::deque<std::unique_ptr<Transaction>> _queue;
    int _executionCount = 0;
    uint64_t _sequence = 0;
};
