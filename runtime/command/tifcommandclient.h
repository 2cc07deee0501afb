#pragma once
// The command client of TIfCommand; included by tifcommand.h.

// A transaction client that can mark its requests with its own name and
// accept only the responses that carry that name back, so that several
// clients may share one receiving transport.
class TIfCommand::Client : public TXMLInterface::Client
{
public:
    class Listener;

    Client(TIfCommand& owner, bool filter, bool stopWhenIdle);

    bool filters() const { return _filter; }

protected:
    std::unique_ptr<TXMLInterface::Client::Listener> createListener() override;
    void prepare(Transaction& transaction) override;

private:
    const bool _filter;
};

// Accepts only responses whose "Client" names this client.
class TIfCommand::Client::Listener : public TXMLInterface::Client::Listener
{
public:
    explicit Listener(TIfCommand::Client& client) : TXMLInterface::Client::Listener(client) {}
    bool accept(TCommandMsgBase& message) override;
};
