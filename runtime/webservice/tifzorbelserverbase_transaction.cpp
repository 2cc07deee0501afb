/*
 * Carries a web-service request from its sending to the handling of its reply. send holds back
 * credentials that have no https address to go to, and onHttpResponse sorts a reply by its first
 * element. Success goes to the subclass; an expired or unauthorised request goes to the failure
 * handler, which receives the transaction itself and can clone it for another attempt.
 * GenericTransaction builds its message from a copied record and fills the caller's reply record
 * on success.
 */
#include "webservice/tifzorbelserverbase_transaction.h"

#include "base/tstoprequest.h"
#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "log/tlogtext.h"
#include "xml/tserialxml.h"

#include <strings.h>

namespace {
// The type of the reply's first element; "" when it has none.
std::string firstType(TCommandMsgBase& reply)
{
    static const char* const kFirst = "/TMsg/TRes[1]";
    return reply.exists(kFirst) ? reply.getAttribute(kFirst, "Type") : std::string();
}
}

TIfZorbelServerBase::HttpTransaction::HttpTransaction(const std::string& userId,
                                                      std::unique_ptr<TCommandMsgBase> message,
                                                      int64_t timeout)
    : Transaction(std::move(message), timeout), _userId(userId)
{
}

int64_t TIfZorbelServerBase::HttpTransaction::defaultTimeout()
{
    return TTimings::get(TTimings::ServiceTransactionTimeout);
}

const TLoggerPtr& TIfZorbelServerBase::HttpTransaction::log() const
{
    // Falls back to the web-service logger when the transaction has none of its own.
    return logger() ? logger() : webLogger();
}

bool TIfZorbelServerBase::HttpTransaction::send(TTransportTx& transport)
{
    // A request built at sending time is checked like any other.
    TCommandMsgBase* message = prepareMessage();
    auto* request = dynamic_cast<ZorbelMsg*>(message);
    if (request && request->carriesSecret() && !plainPasswordsAllowed()
        && strncasecmp(getSecureBase().c_str(), "https://", 8) != 0) {
        LOG4CXX_ERROR(log(), "request " << request->findType()
                      << " carries credentials and no https address is set: not sent");
        // Runs the same hook as a time-out, so a refused request ends for its owner like one that
        // got no answer.
        onHttpFailure();
        return false;
    }
    return Transaction::send(transport);
}

void TIfZorbelServerBase::HttpTransaction::onHttpResponse(TCommandMsgBase& reply)
{
    // The first element decides, whatever its type.
    ResponseElement first(0, reply);
    FailureHandler* handler = getFailureHandler();
    if (first.isSuccess()) {
        // A later expiry then starts again from the first back-off step.
        resetRetryCount();
        onSuccess(reply);
    } else if (first.isRequestExpired() && handler) {
        int64_t serverSeconds = 0;
        if (first.getServerTime(serverSeconds))
            setServerTime(serverSeconds);
        else
            LOG4CXX_WARN(log(), "expired request without the service's time: clock left as it is");
        // The count includes this expiry: with a limit of 3, values 1 to 3 wait and retry, and 4
        // gives up.
        const int n = addExpiredRetry();
        if (n > kMaxExpiredRetries) {
            // The clocks do not converge: stop before the waits add up.
            LOG4CXX_ERROR(log(), "request still expired after " << kMaxExpiredRetries
                          << " retries: given up");
            resetRetryCount();
            onFailure(reply);
            return;
        }
        // A stop of the thread's work ends the back-off, and the retry with it.
        if (TStopRequest::pause(retryWait(n))) {
            LOG4CXX_DEBUG(log(), "expired request not retried: the client stops");
            return;
        }
        // The handler receives a reference and no ownership; clone gives it a transaction of its
        // own with a newly built message.
        handler->retry(_userId, *this);
    } else if (first.isUnauthorized() && handler) {
        LOG4CXX_ERROR(log(), "authorization failed: " << firstType(reply) << " " << first.getCode());
        logReply(reply);
        handler->authorizationFailed(_userId, *this);
    } else {
        // Expired and unauthorised replies also end here when no failure handler is set.
        onFailure(reply);
    }
}

void TIfZorbelServerBase::HttpTransaction::onHttpFailure()
{
    if (FailureHandler* handler = getFailureHandler())
        handler->transportFailed(_userId);
}

void TIfZorbelServerBase::HttpTransaction::onFailure(TCommandMsgBase& reply)
{
    LOG4CXX_FATAL(log(), "unknown server error: " << firstType(reply) << " " << ResponseElement(0, reply).getCode());
    logReply(reply);
}

void TIfZorbelServerBase::HttpTransaction::logReply(TCommandMsgBase& reply) const
{
    // A reply carries the user's data (names, addresses, messages): whole only at DEBUG.
    LOG4CXX_DEBUG(log(), "the reply: " << TLogText::loggable(reply.toString()));
}

// ---- GenericTransaction

namespace {
// Writes the record into a separate document, so the request no longer depends on the caller's
// object and clones can share it.
std::shared_ptr<TXMLDoc> copyOfRecord(const TSerialXML::Leaf& record)
{
    auto document = std::make_shared<TXMLDoc>(record.name());
    TSerialXML::toMessage(record, *document, "/");
    return document;
}
}

TIfZorbelServerBase::GenericTransaction::GenericTransaction(
    const std::string& userId, const std::string& zorbelId, const std::string& type,
    const TSerialXML::Leaf& request, Callback callback, int64_t context,
    std::shared_ptr<TSerialXML::Leaf> reply)
    : GenericTransaction(userId, zorbelId, type, copyOfRecord(request), std::move(callback),
                         context, std::move(reply))
{
}

TIfZorbelServerBase::GenericTransaction::GenericTransaction(
    const std::string& userId, const std::string& zorbelId, const std::string& type,
    std::shared_ptr<TXMLDoc> request, Callback callback, int64_t context,
    std::shared_ptr<TSerialXML::Leaf> reply)
    : HttpTransaction(userId,
                      [&]() {
                          // The base class needs the finished message before the members exist, so
                          // the parameters are used here. They are moved from in the member
                          // initialisers, which run after the base, so request still holds the
                          // document; it must not be null.
                          GenericRequestElement element(type, *request);
                          return std::unique_ptr<TCommandMsgBase>(
                              new SingleElementRequest(userId, element, zorbelId));
                      }(),
                      defaultTimeout()),
      _callback(std::move(callback)), _context(context), _type(type), _zorbelId(zorbelId),
      _request(std::move(request)), _reply(std::move(reply))
{
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TIfZorbelServerBase::GenericTransaction::clone()
{
    // The clone shares the request document and the reply record but gets its own copies of the
    // callback and context. A context value changed through the callback's pointer is therefore
    // not seen by a clone made earlier.
    return std::unique_ptr<HttpTransaction>(new GenericTransaction(
        getUserId(), _zorbelId, _type, _request, _callback, _context, _reply));
}

void TIfZorbelServerBase::GenericTransaction::onSuccess(TCommandMsgBase& reply)
{
    // Without a reply record nothing is read, and the callback is not called either.
    if (!_reply)
        return;
    // Looked up by the request's type, whereas onHttpResponse judged the reply by position.
    ResponseElement element(_type, reply);
    element.readBody(*_reply);
    if (_callback)
        _callback(reply.getStatus(0), *_reply, &_context);
}
