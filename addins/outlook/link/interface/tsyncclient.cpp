/*
 * Turns the client thread's callbacks into a blocking call. call shares a Slot with its
 * transaction, posts it and waits until a callback fills the slot or the interface stops.
 * sendAsync posts a transaction that ignores its outcome. Both hold _callLock, so a call that
 * waits also holds back other calls and sendAsync.
 */
#include "link/interface/tsyncclient.h"

#include "base/ttimings.h"
#include "link/interface/tclientthread.h"
#include "link/interface/txmlinterface.h"

namespace wexmar {

// Shared by the caller and its transaction, which may outlive the call.
struct TSyncClient::Slot
{
    std::mutex mutex;
    std::shared_ptr<TXMLDoc> answer;
    bool done = false;
    TSignal signal;

    void finish(std::shared_ptr<TXMLDoc> value)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            answer = std::move(value);
            done = true;
        }
        // Signalled after the lock is released, so the woken caller does not run into a held
        // mutex.
        signal.Signal();
    }
    bool finished()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return done;
    }
};

class TSyncClient::SynchronousTransaction : public TTransaction
{
public:
    SynchronousTransaction(std::unique_ptr<TCommandMsgBase> request, int64_t timeout, std::shared_ptr<Slot> slot)
        : TTransaction(std::move(request), timeout), _slot(std::move(slot))
    {
    }
    // A copy, because the response belongs to the event and the caller reads it later.
    void onResponse(TXMLDoc& response) override { _slot->finish(response.clone()); }
    void onTimeout() override { _slot->finish(nullptr); }

private:
    std::shared_ptr<Slot> _slot;
};

class TSyncClient::AsyncTransaction : public TTransaction
{
public:
    using TTransaction::TTransaction;
    void onResponse(TXMLDoc&) override {}
    void onTimeout() override {}
};

TSyncClient::TSyncClient(TXMLInterface& owner, int64_t defaultTimeout)
    : _owner(owner), _defaultTimeout(defaultTimeout)
{
}

std::shared_ptr<TXMLDoc> TSyncClient::call(std::unique_ptr<TCommandMsgBase> request, int64_t timeout)
{
    std::lock_guard<std::mutex> guard(_callLock);
    TClientThread* client = _owner.client();
    if (!client || !_owner.IsStarted())
        return nullptr;
    auto slot = std::make_shared<Slot>();
    // A timeout of 0 selects the default.
    client->send(std::make_unique<SynchronousTransaction>(std::move(request), timeout ? timeout : _defaultTimeout,
                                                          slot));
    // The client thread ends the transaction; looking again now and then
    // only notices an interface that stopped meanwhile.
    while (!slot->finished() && _owner.IsStarted())
        slot->signal.Wait(TTimings::get(TTimings::AddinAnswerWaitStep));
    // The lock is still needed: if the interface stopped, the transaction may fill the slot at
    // this moment. The answer is null after a timeout, or if none came before the stop.
    std::lock_guard<std::mutex> answerGuard(slot->mutex);
    return slot->answer;
}

void TSyncClient::sendAsync(std::unique_ptr<TCommandMsgBase> request, int64_t timeout)
{
    std::lock_guard<std::mutex> guard(_callLock);
    TClientThread* client = _owner.client();
    if (!client)
        return;
    request->setAsync();
    client->send(std::make_unique<AsyncTransaction>(std::move(request), timeout ? timeout : _defaultTimeout));
}

}
