#pragma once
#include "command/txmlinterface.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "log/tloggerptr.h"
#include "xml/txmldoc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace TSerialXML {
class Leaf;
}

// How the runtime talks to the central web service on the wire: the signed
// request documents, the request elements, the reply reader and the base of
// every service transaction, with the process-wide sender id, clock offset
// and retry counter they share. A client-side interface only: no commands.
class TIfZorbelServerBase : public TXMLInterface
{
public:
    class AccountFacade;
    class FailureHandler;
    class RequestElement;
    class GenericRequestElement;
    class ZorbelMsg;
    class SecureZorbelMsg;
    class GeneralRequest;
    class SingleElementRequest;
    class ResponseElement;
    class HttpTransaction;
    class GenericTransaction;

    TIfZorbelServerBase(const std::string& name, TTransportRx* receiver, TTransportTx* sender);

    static void setSenderId(const std::string& id);
    static std::string getSenderId();
    // Learns the offset of the service's clock (seconds since 1970) and
    // moves the base library's corrected time with it.
    static void setServerTime(int64_t serverSeconds);
    static int64_t getClockOffset();
    // Ownership stays with the caller, which keeps it for the process' life.
    static void setFailureHandler(FailureHandler* handler);
    static FailureHandler* getFailureHandler();
    // Installs the facade unless one is installed already.
    static void installAccountFacade(AccountFacade* facade);
    static AccountFacade* getAccountFacade();

    // The expired-request back-off: consecutive expiries so far, and how
    // many are retried before the request is given up.
    static int getRetryCount();
    static void resetRetryCount();
    // Counts one more expired reply; answers the new count.
    static int addExpiredRetry();
    static constexpr int kMaxExpiredRetries = 5;
    // The wait before the n-th consecutive retry: 2 s times n, capped well
    // below the watchdog's limit for a response's handling.
    static int64_t retryWait(int n);

    // Requests that carry a password (registration, sign-in) or a password
    // digest leave only for an https base, unless plain bases are allowed
    // (the simulation mode).
    static void setSecureBase(const std::string& url);
    static std::string getSecureBase();
    static void setPlainPasswordsAllowed(bool allowed);
    static bool plainPasswordsAllowed();

    static const TLoggerPtr& webLogger();
};

// Supplies the credentials that sign a user's requests.
class TIfZorbelServerBase::AccountFacade
{
public:
    virtual ~AccountFacade() = default;
    virtual void getCredentials(const std::string& userId, std::string& userName,
                                std::string& password) = 0;
};

// Reacts to expired requests, refused authorisation and lost replies.
class TIfZorbelServerBase::FailureHandler
{
public:
    virtual ~FailureHandler() = default;
    virtual void retry(const std::string& userId, HttpTransaction& transaction) = 0;
    virtual void authorizationFailed(const std::string& userId, HttpTransaction& transaction) = 0;
    virtual void transportFailed(const std::string& userId) = 0;
};

// One "TReq" element of a request, a document of its own.
class TIfZorbelServerBase::RequestElement : public TXMLDoc
{
public:
    explicit RequestElement(const std::string& type);
    const std::string& getType() const { return _type; }
    void setBody(const TSerialXML::Leaf& record);
    void addZorbelId(const std::string& zorbelId);

private:
    std::string _type;
};

class TIfZorbelServerBase::GenericRequestElement : public TIfZorbelServerBase::RequestElement
{
public:
    GenericRequestElement(const std::string& type, const TSerialXML::Leaf& record);
    GenericRequestElement(const std::string& type, TXMLDoc& document);
};

// An unsigned request document: the path and the method are attributes of
// "TMsg", which also carries "ZUID"; elements follow in the order added.
class TIfZorbelServerBase::ZorbelMsg : public TTransportHttpClientSideTx::Request
{
public:
    explicit ZorbelMsg(const std::string& path);
    void addElement(RequestElement& element);
    using TCommandMsgBase::addElement;
    // Whether the document carries a password or a password digest.
    bool carriesSecret();
};

// A request signed with the user's "X-WSSE" user-name token.
class TIfZorbelServerBase::SecureZorbelMsg : public TIfZorbelServerBase::ZorbelMsg
{
public:
    SecureZorbelMsg(const std::string& userId, const std::string& path);
    const std::string& getUserId() const { return _userId; }

    // The parts of the header, for the signing and its tests.
    static std::string newNonce();
    static std::string passwordDigest(const std::string& nonce, const std::string& created,
                                      const std::string& password);
    static std::string headerLine(const std::string& userName, const std::string& digest,
                                  const std::string& nonce, const std::string& created);

private:
    std::string _userId;
};

// A signed request to "/General" whose elements each end with the ZorbelID.
class TIfZorbelServerBase::GeneralRequest : public TIfZorbelServerBase::SecureZorbelMsg
{
public:
    GeneralRequest(const std::string& userId, const std::string& zorbelId);
    void addElement(RequestElement& element);

private:
    std::string _zorbelId;
};

// A signed request of one element to "/" + type + "/" + suffix.
class TIfZorbelServerBase::SingleElementRequest : public TIfZorbelServerBase::SecureZorbelMsg
{
public:
    SingleElementRequest(const std::string& userId, RequestElement& element,
                         const std::string& suffix);
};

// Reads one "TRes" element of a reply; the reply outlives the reader.
class TIfZorbelServerBase::ResponseElement
{
public:
    ResponseElement(const std::string& type, TCommandMsgBase& reply);
    ResponseElement(int index, TCommandMsgBase& reply);

    std::string path(const std::string& subPath = std::string()) const;
    bool isSuccess() const;
    bool isRequestExpired() const;
    bool isUnauthorized() const;
    std::string getCode() const;
    // The service's time in seconds since 1970; false when the reply has
    // none or it is not a number.
    bool getServerTime(int64_t& seconds) const;
    std::string getAttribute(const std::string& subPath, const std::string& name) const;
    void readBody(TSerialXML::Leaf& record) const;
    void readBody(const std::string& subPath, TSerialXML::Leaf& record) const;
    void logError(const TLoggerPtr& logger) const;
    const std::string& getType() const { return _type; }

private:
    std::string _path;
    std::string _type;
    TCommandMsgBase& _reply;
};
