#pragma once
// The transactions of the web-service interface; part of TIfZorbelServerBase.
#include "webservice/tifzorbelserverbase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The base of every web-service transaction: classifies each reply as
// success, expired request (clock corrected, bounded back-off, retry),
// refused authorisation or other failure.
class TIfZorbelServerBase::HttpTransaction : public TXMLInterface::Client::Transaction
{
public:
    using FailureHandler = TIfZorbelServerBase::FailureHandler;

    HttpTransaction(const std::string& userId, std::unique_ptr<TCommandMsgBase> message,
                    int64_t timeout);

    const std::string& getUserId() const { return _userId; }

    // Refuses to put a secret on a plain connection (see setSecureBase).
    bool send(TTransportTx& transport) override;
    // The classification of a reply (the base's answer hook).
    void onResponse(TCommandMsgBase& reply) final { onHttpResponse(reply); }
    void onTimeout() final { onHttpFailure(); }

    virtual void onHttpResponse(TCommandMsgBase& reply);
    virtual void onHttpFailure();
    // A new transaction equal to this one, with its message built anew.
    virtual std::unique_ptr<HttpTransaction> clone() = 0;
    // The transaction's own handling of a successful reply.
    virtual void onSuccess(TCommandMsgBase& reply) = 0;
    virtual void onFailure(TCommandMsgBase& reply);

    // The default time-out of a service transaction.
    static int64_t defaultTimeout();

protected:
    const TLoggerPtr& log() const;
    // The reply's whole text, at DEBUG only.
    void logReply(TCommandMsgBase& reply) const;

private:
    std::string _userId;
};

// A request of the peer library: one record out, one record back.
class TIfZorbelServerBase::GenericTransaction : public TIfZorbelServerBase::HttpTransaction
{
public:
    using Callback = std::function<void(int status, TSerialXML::Leaf& reply, int64_t* context)>;

    GenericTransaction(const std::string& userId, const std::string& zorbelId,
                       const std::string& type, const TSerialXML::Leaf& request,
                       Callback callback, int64_t context,
                       std::shared_ptr<TSerialXML::Leaf> reply);

    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;
    void onHttpFailure() override {}

private:
    GenericTransaction(const std::string& userId, const std::string& zorbelId,
                       const std::string& type, std::shared_ptr<TXMLDoc> request,
                       Callback callback, int64_t context,
                       std::shared_ptr<TSerialXML::Leaf> reply);

    Callback _callback;
    int64_t _context;
    std::string _type;
    std::string _zorbelId;
    std::shared_ptr<TXMLDoc> _request;
    std::shared_ptr<TSerialXML::Leaf> _reply;
};
