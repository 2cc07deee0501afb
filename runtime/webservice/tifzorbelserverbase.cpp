/*
 * Builds and signs the requests to the central web service and keeps the state they share across
 * the process. An unsigned message gets its path, method and unique id; a secure one also fetches
 * credentials from the installed facade and adds a digest header, using the service's clock as far
 * as it is known. Elements are filled first and then added to the message. The strings are guarded
 * by one mutex and the numbers, flags and pointers are atomic, so any thread may set or read them.
 */
#include "webservice/tifzorbelserverbase.h"

#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "log/tlogtext.h"
#include "security/tdigest.h"
#include "xml/tserialxml.h"

#include <apr_time.h>
#include <apr_uuid.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {
// Written by the task threads, read wherever a message is built.
std::mutex& stateMutex()
{
    // Function-local statics are created on first use, so code running during static
    // initialisation elsewhere can already call these accessors.
    static std::mutex instance;
    return instance;
}
std::string& senderId()
{
    // Until setSenderId is called, message ids begin with "unset:".
    static std::string instance = "unset";
    return instance;
}
std::string& secureBase()
{
    static std::string instance;
    return instance;
}
// Whole seconds to add to the local clock. 0 means no difference, or that none has been learned
// yet.
std::atomic<int64_t> gClockOffset{0};
std::atomic<int> gRetryCount{0};
std::atomic<bool> gPlainAllowed{false};
std::atomic<TIfZorbelServerBase::FailureHandler*> gFailureHandler{nullptr};
// Not owned. Stays null until the first installAccountFacade call.
std::atomic<TIfZorbelServerBase::AccountFacade*> gAccountFacade{nullptr};
}

TIfZorbelServerBase::TIfZorbelServerBase(const std::string& name, TTransportRx* receiver,
                                         TTransportTx* sender)
    : TXMLInterface(name, receiver, sender)
{
}

const TLoggerPtr& TIfZorbelServerBase::webLogger()
{
    static const TLoggerPtr instance = getLogger("Zorbel.RT.WEB");
    return instance;
}

void TIfZorbelServerBase::setSenderId(const std::string& id)
{
    std::lock_guard<std::mutex> guard(stateMutex());
    senderId() = id;
}

// Returns a copy made under the lock, so the caller can go on using it while another thread sets a
// new id.
std::string TIfZorbelServerBase::getSenderId()
{
    std::lock_guard<std::mutex> guard(stateMutex());
    return senderId();
}

void TIfZorbelServerBase::setServerTime(int64_t serverSeconds)
{
    // Measured against the raw local clock, so repeated calls replace the offset and do not add
    // up. With the service at 1000 s and the local clock at 940 s the offset is 60.
    const int64_t offset = serverSeconds - apr_time_now() / APR_USEC_PER_SEC;
    gClockOffset.store(offset);
    // The base library takes microseconds, so an offset of 60 s is passed on as 60,000,000.
    TTimestamp::setClockOffset(offset * APR_USEC_PER_SEC);
}

int64_t TIfZorbelServerBase::getClockOffset()
{
    return gClockOffset.load();
}

void TIfZorbelServerBase::setFailureHandler(FailureHandler* handler)
{
    gFailureHandler.store(handler);
}

TIfZorbelServerBase::FailureHandler* TIfZorbelServerBase::getFailureHandler()
{
    return gFailureHandler.load();
}

void TIfZorbelServerBase::installAccountFacade(AccountFacade* facade)
{
    AccountFacade* none = nullptr;
    // Succeeds only while the pointer is null. On failure the exchange writes the present facade
    // into the local variable, which is then dropped.
    gAccountFacade.compare_exchange_strong(none, facade);
}

TIfZorbelServerBase::AccountFacade* TIfZorbelServerBase::getAccountFacade()
{
    return gAccountFacade.load();
}

int TIfZorbelServerBase::getRetryCount()
{
    return gRetryCount.load();
}

void TIfZorbelServerBase::resetRetryCount()
{
    gRetryCount.store(0);
}

int TIfZorbelServerBase::addExpiredRetry()
{
    // The atomic increment returns the new count in the same step, so two threads counting at once
    // get different numbers.
    return ++gRetryCount;
}

int64_t TIfZorbelServerBase::retryWait(int n)
{
    // An n below 1 counts as 1, so the wait is never shorter than one step unless the cap is. With
    // a step of 2 s, n = 3 gives 6 s and n = 0 gives 2 s.
    const int64_t wait = TTimings::get(TTimings::ServiceRetryStep) * std::max(n, 1);
    return std::min(wait, TTimings::get(TTimings::ServiceRetryMaxWait));
}

void TIfZorbelServerBase::setSecureBase(const std::string& url)
{
    std::lock_guard<std::mutex> guard(stateMutex());
    secureBase() = url;
}

std::string TIfZorbelServerBase::getSecureBase()
{
    std::lock_guard<std::mutex> guard(stateMutex());
    return secureBase();
}

void TIfZorbelServerBase::setPlainPasswordsAllowed(bool allowed)
{
    gPlainAllowed.store(allowed);
}

bool TIfZorbelServerBase::plainPasswordsAllowed()
{
    return gPlainAllowed.load();
}

// ---- Request elements

TIfZorbelServerBase::RequestElement::RequestElement(const std::string& type)
    : TXMLDoc("TReq"), _type(type)
{
    // The type is both written to the document's root and kept in _type, from which
    // SingleElementRequest makes its path.
    setAttribute("/", "Type", type);
}

void TIfZorbelServerBase::RequestElement::setBody(const TSerialXML::Leaf& record)
{
    // The node has to exist before toMessage writes the fields below it. Both lines use the
    // record's own name, so a record named "Account" ends up in /TReq/Account.
    addNode("/TReq", record.name());
    TSerialXML::toMessage(record, *this, std::string("/TReq/") + record.name());
}

void TIfZorbelServerBase::RequestElement::addZorbelId(const std::string& zorbelId)
{
    addChild("/TReq", "ZorbelID", TSerialXML::escapeXML(zorbelId));
}

TIfZorbelServerBase::GenericRequestElement::GenericRequestElement(const std::string& type,
                                                                  const TSerialXML::Leaf& record)
    : RequestElement(type)
{
    setBody(record);
}

TIfZorbelServerBase::GenericRequestElement::GenericRequestElement(const std::string& type,
                                                                  TXMLDoc& document)
    : RequestElement(type)
{
    // The document goes in whole as a subtree of TReq, where the other constructor writes a
    // record's fields.
    addSubXml("/TReq", document);
}

// ---- Request documents

TIfZorbelServerBase::ZorbelMsg::ZorbelMsg(const std::string& path) : Request(path)
{
    // The sender id and a time in milliseconds form the message id, for example "unset:" followed
    // by the time.
    const std::string zuid = getSenderId() + ":" + TTimestamp().toString(TTimestamp::MILLISECONDS);
    setAttribute("/TMsg", "Method", "POST");
    // Must come before the removal below, while the request still has its initial TReq to take the
    // type from.
    setAttribute("/TMsg", "Type", getElementType(0));
    // Clears out the initial element, so that the message carries just the elements added later.
    remove("/TMsg/TReq");
    setAttribute("/TMsg", "ZUID", zuid);
}

void TIfZorbelServerBase::ZorbelMsg::addElement(RequestElement& element)
{
    addSubXml("/TMsg", element);
}

bool TIfZorbelServerBase::ZorbelMsg::carriesSecret()
{
    // Looks at any depth, so a password inside an element is found too. Any header block counts as
    // a secret, whatever it holds.
    return count("//Pwd") > 0 || count("//Headers") > 0;
}

TIfZorbelServerBase::SecureZorbelMsg::SecureZorbelMsg(const std::string& userId,
                                                      const std::string& path)
    : ZorbelMsg(path), _userId(userId)
{
    const std::string nonce = newNonce();
    // Starts from the raw clock and adds the offset itself, so the correction is applied once. A
    // local 940 with an offset of 60 is sent as "1000".
    int64_t seconds = apr_time_now() / APR_USEC_PER_SEC;
    const int64_t offset = getClockOffset();
    if (offset != 0)
        seconds += offset;
    // The same text goes into the digest and the header. The service can only reproduce the digest
    // from exactly these characters.
    const std::string created = std::to_string(seconds);
    std::string userName, password;
    if (AccountFacade* facade = getAccountFacade())
        facade->getCredentials(userId, userName, password);
    else
        LOG4CXX_ERROR(webLogger(), "no account facade: request of " << userId << " is not signed");
    // Nonce and time travel in the clear beside the digest, while the password enters only through
    // the hash.
    addHeader(headerLine(userName, passwordDigest(nonce, created, password), nonce, created));
}

std::string TIfZorbelServerBase::SecureZorbelMsg::newNonce()
{
    apr_uuid_t uuid;
    apr_uuid_get(&uuid);
    static const char* kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : uuid.data) {
        // High half first, so the byte 0x3f becomes "3f" and the 16 bytes of the UUID give 32
        // digits, which are then hashed.
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0f];
    }
    return shaBase64(hex);
}

std::string TIfZorbelServerBase::SecureZorbelMsg::passwordDigest(const std::string& nonce,
                                                                 const std::string& created,
                                                                 const std::string& password)
{
    // The parts are joined in this order without separators; the other side has to do the same to
    // get an equal digest.
    return shaBase64(nonce + created + password);
}

std::string TIfZorbelServerBase::SecureZorbelMsg::headerLine(const std::string& userName,
                                                             const std::string& digest,
                                                             const std::string& nonce,
                                                             const std::string& created)
{
    std::string line = "X-WSSE: UsernameToken Username=\"" + userName + "\", PasswordDigest=\""
        + digest + "\", Nonce=\"" + nonce + "\", Created=\"" + created + "\"";
    // A name from outside must not start a header line of its own.
    line.erase(std::remove_if(line.begin(), line.end(),
                              [](char c) { return c == '\r' || c == '\n'; }),
               line.end());
    return line;
}

TIfZorbelServerBase::GeneralRequest::GeneralRequest(const std::string& userId,
                                                    const std::string& zorbelId)
    : SecureZorbelMsg(userId, "/General"), _zorbelId(zorbelId)
{
}

void TIfZorbelServerBase::GeneralRequest::addElement(RequestElement& element)
{
    // The ZorbelID has to be in the element before it is added to the message. This changes the
    // caller's element, so adding the same one twice would give it a second ZorbelID.
    element.addZorbelId(_zorbelId);
    ZorbelMsg::addElement(element);
}

// The element must be complete beforehand, as it is added here and its type forms the path: type
// "Login" with suffix "42" gives "/Login/42". No ZorbelID is added to the element, unlike in
// GeneralRequest.
TIfZorbelServerBase::SingleElementRequest::SingleElementRequest(const std::string& userId,
                                                                RequestElement& element,
                                                                const std::string& suffix)
    : SecureZorbelMsg(userId, "/" + element.getType() + "/" + suffix)
{
    ZorbelMsg::addElement(element);
}
