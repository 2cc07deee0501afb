#pragma once
#include "base/tevent.h"
#include "link/interface/ttransaction.h"

#include <memory>

namespace wexmar {

// What is posted to a client thread: a transaction to send, a message to
// send once without one, or an answer received.
struct TTransactionEvent : TEvent
{
    explicit TTransactionEvent(std::unique_ptr<TTransaction> t) : TEvent(0), transaction(std::move(t)) {}
    std::unique_ptr<TTransaction> transaction;
};

struct TSendNowEvent : TEvent
{
    explicit TSendNowEvent(std::unique_ptr<TCommandMsgBase> m) : TEvent(1), message(std::move(m)) {}
    std::unique_ptr<TCommandMsgBase> message;
};

struct TIncomingResponseEvent : TEvent
{
    explicit TIncomingResponseEvent(std::shared_ptr<TXMLDoc> m) : TEvent(2), message(std::move(m)) {}
    std::shared_ptr<TXMLDoc> message;
};

}
