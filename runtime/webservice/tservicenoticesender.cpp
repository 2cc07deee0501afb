/*
 * Runs each notice on its own thread with its own pair of HTTP transports, and passes an answer
 * back to the notice through a listener. send, run and finish share the finishing flag, the count
 * of notices under way and the thread list, all guarded by _mutex. finish closes the door to new
 * notices, waits for the count to reach zero, then raises _cut and joins the threads.
 */
#include "webservice/tservicenoticesender.h"

#include "base/ttimings.h"
#include "transport/ttransporthttpclientsiderx.h"
#include "transport/ttransporthttpclientsidetx.h"

#include <chrono>

namespace {
// Hands the answer to the notice on the thread that receives it.
class AnswerListener : public TTransportRx::Listener
{
public:
    explicit AnswerListener(TIfZorbelServerBase::HttpTransaction& notice)
        : TTransportRx::Listener("SVC.NOTICE"), _notice(notice)
    {
    }
    // The receiving transport serves this one notice, so there is nothing to filter.
    bool accept(TCommandMsgBase&) override { return true; }
    void onMessage(TCommandMsgBase& message) override { _notice.onResponse(message); }

private:
    // Not owned: run removes the listener before it destroys the notice.
    TIfZorbelServerBase::HttpTransaction& _notice;
};
}

TServiceNoticeSender::TServiceNoticeSender(const std::string& plainUrl, const std::string& secureUrl)
    : _plainUrl(plainUrl), _secureUrl(secureUrl)
{
}

TServiceNoticeSender::~TServiceNoticeSender()
{
    // A std::thread destroyed while joinable terminates the program, so the threads are joined
    // here at the latest. After an earlier finish the list is empty and this returns quickly.
    finish();
}

void TServiceNoticeSender::send(std::unique_ptr<TIfZorbelServerBase::HttpTransaction> notice)
{
    if (!notice)
        return;
    std::lock_guard<std::mutex> guard(_mutex);
    if (_finishing) {
        LOG4CXX_DEBUG(TIfZorbelServerBase::webLogger(), "notice not sent: the web-service client has ended");
        return;
    }
    // Counted under the lock before the thread starts, so finish cannot see zero while a notice is
    // just setting out.
    ++_underWay;
    _threads.emplace_back([this, sent = notice.release()] {
        run(std::unique_ptr<TIfZorbelServerBase::HttpTransaction>(sent));
    });
}

void TServiceNoticeSender::run(std::unique_ptr<TIfZorbelServerBase::HttpTransaction> notice)
{
    {
        // Puts this thread's work under _cut, which lets finish interrupt the transfer and also
        // the back-off pause in HttpTransaction::onHttpResponse.
        TStopRequest::Scope stoppable(_cut);
        TTransportHttpClientSideRx answers(_plainUrl, "SVC.NOTICE", true);
        TTransportHttpClientSideTx sender(_plainUrl, "SVC.NOTICE");
        sender.setFarSide("the central service");
        if (!_secureUrl.empty())
            sender.setSecureUrl(_secureUrl);
        sender.setTransferTimeout(notice->getTimeout());
        sender.answerTo(&answers);
        AnswerListener listener(*notice);
        answers.addListener(&listener);
        // The transfer has ended when send returns: an answer is queued already.
        if (notice->send(sender) && answers.hasPending())
            answers.receive();
        answers.removeListener(&listener);
        // Destroyed before the count drops, so a count of zero means that no notice is left alive.
        notice.reset();
    }
    std::lock_guard<std::mutex> guard(_mutex);
    --_underWay;
    _ended.notify_all();
}

void TServiceNoticeSender::finish()
{
    std::list<std::thread> threads;
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _finishing = true;
        // Ends as soon as the count is zero, and at once when no notice is under way.
        _ended.wait_for(lock, std::chrono::microseconds(TTimings::get(TTimings::ServiceNoticeEndWait)),
                        [this] { return _underWay == 0; });
        if (_underWay > 0)
            LOG4CXX_INFO(TIfZorbelServerBase::webLogger(), _underWay << " notice(s) to the service cut short: "
                                                                     "the web-service client ends");
        // Taken out under the lock but joined without it: each thread needs _mutex at the end of
        // run, so joining while holding it would deadlock.
        threads.swap(_threads);
    }
    // Their transfers and back-offs end at once.
    _cut.raise();
    for (std::thread& thread : threads)
        thread.join();
}
