/*
 * Sends command messages as HTTP requests through libcurl and queues the answers on a receiver.
 * send and sendRequest differ in how the receiver is chosen; both end in perform, which takes the
 * message apart, sets up an easy handle, lets transfer and drive run it, and records in noteReach
 * whether the far side answered. The call blocks until the transfer ends, but interrupt from
 * another thread or a stop request cuts it short. Separate mutexes guard the CA file, the running
 * transfer's handle and the reach record.
 */
#include "transport/ttransporthttpclientsidetx.h"

#include "common/truntimesettings.h"

#include "base/tcurlglobal.h"
#include "base/tstoprequest.h"
#include "base/tsystemsettings.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "log/tassert.h"
#include "log/tlogtext.h"
#include "transport/httpmgr.h"
#include "transport/transporturl.h"
#include "transport/ttransporthttpclientsiderx.h"
#include "xml/tserialxml.h"

#include <curl/curl.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {
std::mutex g_caMutex;
std::string g_caFile;
// Tells a path that was set, even an empty one, from none set at all; caFile asks the runtime
// settings only in the second case.
bool g_caSet = false;

struct Collected
{
    std::string body;
    bool tooLarge = false;
};

// libcurl calls this for each piece of the body. Returning fewer bytes than given makes it end the
// transfer with CURLE_WRITE_ERROR, and tooLarge lets failureOf tell this refusal from other write
// errors. The check comes before the append, so the body never grows past the cap.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* collected = static_cast<Collected*>(user);
    const size_t bytes = size * count;
    if (collected->body.size() + bytes > TTransportRx::maxMessageSize()) {
        collected->tooLarge = true;
        return 0;
    }
    collected->body.append(data, bytes);
    return bytes;
}

// A body cut at the size cap came from a server that answered.
TTransportHttpClientSideTx::Reach::Failure failureOf(CURLcode result, bool tooLarge)
{
    using Reach = TTransportHttpClientSideTx::Reach;
    switch (result) {
    case CURLE_OK: return Reach::None;
    // The flag decides: a body refused by collect proves that the server was reached, although
    // libcurl reports an error.
    case CURLE_WRITE_ERROR: return tooLarge ? Reach::None : Reach::Other;
    case CURLE_COULDNT_RESOLVE_HOST: case CURLE_COULDNT_RESOLVE_PROXY: case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT: case CURLE_GOT_NOTHING: case CURLE_SEND_ERROR: case CURLE_RECV_ERROR:
        return Reach::NoAnswer;
    case CURLE_PEER_FAILED_VERIFICATION: case CURLE_SSL_CONNECT_ERROR: case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: case CURLE_SSL_ISSUER_ERROR: case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return Reach::Untrusted;
    default: return Reach::Other;
    }
}

long milliseconds(int64_t microseconds)
{
    // At least 1, because libcurl takes a time-out of 0 as "use the default" or "no limit". 500
    // microseconds give 1, and 2500 give 2.
    return static_cast<long>(std::max<int64_t>(1, microseconds / 1000));
}

struct EasyCleanup
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct MultiCleanup
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

struct ListCleanup
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// The transport's own header lines, then the message's (a line that would
// end the header early is left out).
HeaderList headerList(const std::vector<std::string>& extra)
{
    curl_slist* list = nullptr;
    list = curl_slist_append(list, "Content-Type: application/zorbel+xml");
    list = curl_slist_append(list, "Pragma: no-cache");
    list = curl_slist_append(list, "Cache-Control: no-store, no-cache, must-revalidate");
    // A name without a value removes the header. libcurl would otherwise send "Expect:
    // 100-continue" with larger bodies and wait for the server's go-ahead.
    list = curl_slist_append(list, "Expect:");
    for (const std::string& header : extra)
        if (header.find_first_of("\r\n") == std::string::npos)
            list = curl_slist_append(list, header.c_str());
    return HeaderList(list);
}
}

TTransportHttpClientSideTx::TTransportHttpClientSideTx(const std::string& name, const std::string& label)
    : TTransportTx(name, "HTTP." + label)
{
    TCurlGlobal::ensure();
}

void TTransportHttpClientSideTx::setCaFile(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_caMutex);
    g_caFile = path;
    g_caSet = true;
}

std::string TTransportHttpClientSideTx::caFile()
{
    std::lock_guard<std::mutex> guard(g_caMutex);
    if (g_caSet)
        return g_caFile;
    return TRuntimeSettings::value("caFile", "ZORBEL_CA_FILE");
}

// Bare bytes are not sent by this transport: the call ends in an assertion, and requests go
// through send or sendRequest.
void TTransportHttpClientSideTx::sendData(const char*, std::size_t)
{
    TASSERT(logger(), 0);
}

void TTransportHttpClientSideTx::interrupt()
{
    // Set before the lock is taken, so a transfer that has not yet published its handle finds the
    // flag in drive. The lock keeps the handle alive during the wake-up, because transfer clears
    // _transfer under it before the handle is destroyed.
    _interrupted = true;
    std::lock_guard<std::mutex> guard(_transferMutex);
    if (_transfer)
        curl_multi_wakeup(_transfer);
}

void TTransportHttpClientSideTx::resume()
{
    // Until this is called, the flag set by interrupt stays, and perform drops each further
    // message.
    _interrupted = false;
}

// Returns false when the transfer was cut short, and result then says nothing. With true, result
// holds libcurl's outcome, or CURLE_FAILED_INIT when the transfer could not be set up.
bool TTransportHttpClientSideTx::transfer(CURL* curl, CURLcode& result)
{
    // Only a transfer driven here can be stopped: without its multi handle
    // there is none.
    const MultiHandle multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(_transferMutex);
        _transfer = multi.get();
    }
    const bool finished = drive(multi.get(), result);
    {
        std::lock_guard<std::mutex> guard(_transferMutex);
        // Must happen before multi goes out of scope, or an interrupt could wake a destroyed
        // handle.
        _transfer = nullptr;
    }
    // libcurl wants the easy handle taken out before the multi handle is cleaned up; the easy
    // handle itself still belongs to perform.
    curl_multi_remove_handle(multi.get(), curl);
    return finished;
}

bool TTransportHttpClientSideTx::drive(CURLM* multi, CURLcode& result)
{
    // The poll's step bounds how late a stop of the caller's work is seen;
    // an interrupt wakes it at once.
    const int step = static_cast<int>(milliseconds(TTimings::get(TTimings::HttpTransferStopCheckStep)));
    result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            return true;
        }
        // Nothing runs any more: the one transfer has ended, and its outcome waits as a
        // CURLMSG_DONE message.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            return true;
        }
        // Looked at after the finished case, so an answer that is already complete is kept even if
        // a stop arrives at the same time.
        if (_interrupted || TStopRequest::current())
            return false;
        // Returns on socket activity, on curl_multi_wakeup or after the step, whichever comes
        // first.
        curl_multi_poll(multi, nullptr, 0, step, nullptr);
    }
}

void TTransportHttpClientSideTx::send(std::unique_ptr<TCommandMsgBase> message)
{
    if (!message)
        return;
    // _answers, when set, goes before the receiver registered in HttpMgr under this transport's
    // address.
    perform(*message, _answers ? _answers : HttpMgr::getInstance().find(getAddress()));
}

void TTransportHttpClientSideTx::sendRequest(std::unique_ptr<TCommandMsgBase> message,
                                             TTransportHttpClientSideRx* receiver)
{
    if (!message)
        return;
    perform(*message, receiver);
}

// Takes type, method and header lines out of the message, which is changed by this. The order
// matters: the body is written last, when those parts are gone, so they do not travel in it.
TTransportHttpClientSideTx::Outgoing TTransportHttpClientSideTx::takeOutgoing(TCommandMsgBase& message) const
{
    Outgoing outgoing;
    const std::string path = message.findType();
    outgoing.method = message.findMethod().empty() ? std::string("POST") : message.findMethod();
    message.clearTypeAndMethod();
    // Works on the first Headers element and removes it, which makes the next one first, until
    // none is left. XPath counts from 1, hence the loop from 1 to items.
    while (message.count("//Headers") > 0) {
        const int items = message.count("(//Headers)[1]/Header");
        for (int i = 1; i <= items; ++i)
            outgoing.headers.push_back(message.getValue("((//Headers)[1]/Header)[" + std::to_string(i) + "]"));
        message.remove("(//Headers)[1]");
    }
    outgoing.secure = message.isEncrypted(true) && !_secureUrl.empty();
    outgoing.base = outgoing.secure ? _secureUrl : getAddress();
    outgoing.url = outgoing.base + path;
    outgoing.body = outgoing.method == "POST" ? message.toString() : std::string();
    return outgoing;
}

void TTransportHttpClientSideTx::setRequest(CURL* curl, const Outgoing& outgoing) const
{
    curl_easy_setopt(curl, CURLOPT_URL, outgoing.url.c_str());
    // Keeps libcurl from using signals for its time-outs, which would disturb a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Limits libcurl to these two schemes, so an address with another one, such as "file", fails
    // instead of being opened.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A _transferTimeout of 0 or less means that none was set, and the general transaction
    // time-out applies.
    const int64_t total = _transferTimeout > 0 ? _transferTimeout : TTimings::get(TTimings::TransactionTimeout);
    // Connecting is part of the total: with a total of 5 seconds and a connect limit of 10,
    // connecting gets 5.
    const int64_t connect = std::min(total, TTimings::get(TTimings::HttpConnectTimeout));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(connect));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(total));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host of the URL, in addition to the check
    // of its chain above.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca = caFile();
    if (!ca.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    if (outgoing.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // Must come before the next call, which copies the body at once. Without a size libcurl
        // would measure it as a C string and end at the first NUL.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(outgoing.body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, outgoing.body.c_str());
    } else if (outgoing.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // Replaces just the method's name in the request; takeOutgoing has left the body empty for
        // anything but POST.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, outgoing.method.c_str());
    }
}

void TTransportHttpClientSideTx::setProxy(CURL* curl) const
{
    std::string proxy;
    if (!TSystemSettings::getInstance().getProxy(proxy) || proxy.empty()) {
        // No proxy of libcurl's own choosing: the system's answer decides.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        return;
    }
    // A value with an '@' may hold a password, so none of it is logged: substr with length 0 gives
    // an empty text.
    const bool credentials = proxy.find('@') != std::string::npos;
    LOG4CXX_TRACE(logger(), "Using HTTP proxy value:" << proxy.substr(0, credentials ? 0 : std::string::npos)
                  << (credentials ? "(with credentials)" : ""));
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    // The local interface is never reached through a proxy.
    const char* exempt = std::getenv("no_proxy");
    const std::string noProxy =
        std::string("localhost,127.0.0.1,::1") + (exempt && *exempt ? std::string(",") + exempt : "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
}

void TTransportHttpClientSideTx::perform(TCommandMsgBase& message, TTransportHttpClientSideRx* receiver)
{
    // Checked before the message is taken apart and sent, since its answer would have nowhere to
    // go.
    if (!receiver) {
        TASSERT(logger(), receiver != nullptr && "inboundTransport");
        return;
    }
    const Outgoing outgoing = takeOutgoing(message);
    LOG4CXX_TRACE(logger(), "--> TX: " << TLogText::loggable(TransportURLWithoutCredentials(outgoing.url)) << " ("
                  << outgoing.method << ")" << TLogText::loggable(outgoing.body)
                  << (outgoing.headers.empty() ? ""
                                               : " [+" + std::to_string(outgoing.headers.size()) + " header lines]"));
    if (_interrupted || TStopRequest::current()) {
        LOG4CXX_DEBUG(logger(), "not sent: its sender stops");
        return;
    }
    // What the handle points to outlives it.
    Collected collected;
    // Starts empty, so that an error for which libcurl writes no text can be recognised below and
    // described by curl_easy_strerror.
    char error[CURL_ERROR_SIZE] = {0};
    const HeaderList list = headerList(outgoing.headers);
    const EasyHandle curl(curl_easy_init());
    if (!curl) {
        LOG4CXX_ERROR(logger(), "Error on curl transfer: no handle");
        return;
    }
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());
    setRequest(curl.get(), outgoing);
    setProxy(curl.get());

    CURLcode result = CURLE_OK;
    // A transfer stopped from this side tells nothing about the far side, so the reach record
    // keeps its last state and the receiver gets nothing.
    if (!transfer(curl.get(), result)) {
        LOG4CXX_DEBUG(logger(), "transfer cut short: its sender stops");
        return;
    }
    // For a body above the cap the failure is None but the reason is not empty; noteReach uses
    // that pair to log a cut answer.
    noteReach(outgoing.base, failureOf(result, collected.tooLarge),
              result == CURLE_OK ? std::string() : std::string(error[0] ? error : curl_easy_strerror(result)));
    long code = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
    // The status code is not judged here: a 404 with a body is queued too, and the receiver
    // decides by the code. A failed or cut transfer queues nothing, even if part of a body
    // arrived.
    if (result == CURLE_OK && !collected.body.empty()) {
        LOG4CXX_TRACE(logger(), "<-- RX: " << code << " -- " << TLogText::loggable(collected.body));
        receiver->queue(collected.body, static_cast<int>(code));
    }
}

// Returns a copy made under the lock, so its fields all come from the same transfer.
TTransportHttpClientSideTx::Reach TTransportHttpClientSideTx::lastReach() const
{
    std::lock_guard<std::mutex> guard(_reachMutex);
    return _reach;
}

void TTransportHttpClientSideTx::setFarSide(const std::string& words)
{
    std::lock_guard<std::mutex> guard(_reachMutex);
    _farSide = words;
}

void TTransportHttpClientSideTx::noteReach(const std::string& base, Reach::Failure failure,
                                           const std::string& reason)
{
    const bool reached = failure == Reach::None;
    std::string farSide;
    Reach::State before = Reach::Unknown;
    {
        std::lock_guard<std::mutex> guard(_reachMutex);
        // The old state is read and the new one written under one lock, so when several threads
        // fail together, one of them sees the change and logs at ERROR. The log lines are written
        // after the lock is released.
        before = _reach.state;
        _reach.state = reached ? Reach::Reached : Reach::Unreached;
        _reach.failure = failure;
        _reach.address = base;
        _reach.reason = reached ? std::string() : reason;
        _reach.when = TTimestamp().getTime();
        farSide = _farSide;
    }
    const std::string where = farSide + " at " + TLogText::loggable(TransportURLWithoutCredentials(base));
    if (reached) {
        // Reached and yet a reason: the answer was larger than the cap.
        if (!reason.empty())
            LOG4CXX_ERROR(logger(), "the answer of " << where << " was cut: " << reason);
        // A first success, coming from Unknown, is not logged; only a return after a failure is.
        if (before == Reach::Unreached)
            LOG4CXX_INFO(logger(), where << " answers again");
        return;
    }
    // Tried again and again while it stays away: one line at ERROR.
    if (before == Reach::Unreached)
        LOG4CXX_DEBUG(logger(), "still cannot reach " << where << ": " << reason);
    else
        LOG4CXX_ERROR(logger(), "cannot reach " << where << ": " << reason);
}

TTransportHttpClientSideTx::Request::Request(const std::string& path) : TRequest(path, "POST")
{
}

TTransportHttpClientSideTx::Request::Request(const std::string& path, const std::string& method, TXMLDoc* body)
    : TRequest(path, method)
{
    // The body is optional; without one the request carries its path and method alone.
    if (body)
        setBodyXML(body, 0);
}

void TTransportHttpClientSideTx::Request::addHeader(const std::string& text)
{
    // The Headers element is made with the first header and shared by later ones. takeOutgoing
    // turns its children into header lines and removes it before the body is written.
    if (!exists("/TMsg/Headers"))
        addNode("/TMsg", "Headers");
    // Escaped so that a '<' or '&' in the header's text is not read as markup.
    addChild("/TMsg/Headers", "Header", TSerialXML::escapeXML(text));
}
