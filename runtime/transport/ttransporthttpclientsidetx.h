#pragma once
#include "command/trequest.h"
#include "command/ttransporttx.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TTransportHttpClientSideRx;

// Sends each message as one HTTP transfer (libcurl) on the caller's thread;
// the answer goes to the receiver registered under the same address. Every
// transfer has a connect and a total time-out no longer than a transaction's
// and verifies TLS peers (against the CA file setting when one is set). A
// transfer ends early, without an answer, when the transport is interrupted
// or the caller's work is asked to stop (TStopRequest).
class TTransportHttpClientSideTx : public TTransportTx
{
public:
    class Request;

    TTransportHttpClientSideTx(const std::string& name, const std::string& label);

    void setSecureUrl(const std::string& url) { _secureUrl = url; }
    bool hasSecureUrl() const { return !_secureUrl.empty(); }
    const std::string& getSecureUrl() const { return _secureUrl; }

    void send(std::unique_ptr<TCommandMsgBase> message) override;
    // Not supported: the transfer needs the message, not its text.
    void sendData(const char* bytes, std::size_t length) override;
    void interrupt() override;
    void resume() override;
    // The whole transfer's time limit in microseconds; 0: a transaction's.
    void setTransferTimeout(int64_t microseconds) { _transferTimeout = microseconds; }
    // The transfer into a receiver that need not be registered.
    void sendRequest(std::unique_ptr<TCommandMsgBase> message, TTransportHttpClientSideRx* receiver);
    // send's answers go to the receiver (it outlives the transport) rather
    // than to the one registered under the address; null: that one again.
    void answerTo(TTransportHttpClientSideRx* receiver) { _answers = receiver; }

    // The file of trusted certificate authorities ("" for the system's);
    // else the setting "caFile" (ZORBEL_CA_FILE).
    static void setCaFile(const std::string& path);
    static std::string caFile();

    // What the last transfer found of the far side: an answer of any HTTP
    // status reaches it; a transfer that got none does not.
    struct Reach
    {
        enum State { Unknown = 0, Reached = 1, Unreached = 2 };
        // Why it was not reached: no answer (refused, silent, no such
        // host), a secure connection that failed its checks, or else.
        enum Failure { None = 0, NoAnswer = 1, Untrusted = 2, Other = 3 };
        State state = Unknown;
        Failure failure = None;
        // The base address the transfer went to (without its request path).
        std::string address;
        // libcurl's words for the failure; empty once reached.
        std::string reason;
        // When the transfer ended (microseconds since 1970); 0 while unknown.
        int64_t when = 0;
    };
    Reach lastReach() const;
    // How the log names the far side ("the server" unless told).
    void setFarSide(const std::string& words);

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }

private:
    // What a message asks of its transfer, taken out of the message.
    struct Outgoing
    {
        std::string method;
        // The base address (secure or plain) and the whole one.
        std::string base;
        std::string url;
        std::string body;
        std::vector<std::string> headers;
        bool secure = false;
    };

    void perform(TCommandMsgBase& message, TTransportHttpClientSideRx* receiver);
    // Moves Type, Method, Encrypt and the header lines out of the message.
    Outgoing takeOutgoing(TCommandMsgBase& message) const;
    // Address, method and body, time limits and the TLS checks.
    void setRequest(CURL* curl, const Outgoing& outgoing) const;
    // The system's proxy, never for the local interface.
    void setProxy(CURL* curl) const;
    // Runs the prepared transfer to its end (a transfer that cannot be
    // stopped is not begun: it fails); false, result unset, when it was cut
    // short by a stop.
    bool transfer(CURL* curl, CURLcode& result);
    // Drives the transfer until it ends or is stopped (false).
    bool drive(CURLM* multi, CURLcode& result);
    // Records a transfer's end; a failure is logged at ERROR only when it
    // follows an answer (or none yet), else at DEBUG.
    void noteReach(const std::string& base, Reach::Failure failure, const std::string& reason);

    std::string _secureUrl;
    TTransportHttpClientSideRx* _answers = nullptr;
    int64_t _transferTimeout = 0;
    std::atomic<bool> _interrupted{false};
    // The transfer in progress, for interrupt to wake; guarded by _transferMutex.
    std::mutex _transferMutex;
    CURLM* _transfer = nullptr;
    mutable std::mutex _reachMutex;
    // Under _reachMutex.
    Reach _reach;
    std::string _farSide = "the server";
};

// A request for HTTP transfers; its header lines travel in "Headers".
class TTransportHttpClientSideTx::Request : public TRequest
{
public:
    explicit Request(const std::string& path);
    Request(const std::string& path, const std::string& method, TXMLDoc* body = nullptr);

    void addHeader(const std::string& text);
};
