#pragma once
#include "command/trequest.h"
#include "command/ttransporttx.h"

#include <cstdint>
#include <memory>
#include <string>

class TTransportHttpClientSideRx;

// Sends each message as one HTTP transfer (libcurl) on the caller's thread;
// the answer goes to the receiver registered under the same address. Every
// transfer has a connect and a total time-out no longer than a transaction's
// and verifies TLS peers (against the CA file setting when one is set).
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
    // The whole transfer's time limit in microseconds; 0: a transaction's.
    void setTransferTimeout(int64_t microseconds) { _transferTimeout = microseconds; }
    // The transfer into a receiver that need not be registered.
    void sendRequest(std::unique_ptr<TCommandMsgBase> message, TTransportHttpClientSideRx* receiver);

    // The file of trusted certificate authorities ("" for the system's);
    // else the setting "caFile" (ZORBEL_CA_FILE).
    static void setCaFile(const std::string& path);
    static std::string caFile();

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }

private:
    void perform(TCommandMsgBase& message, TTransportHttpClientSideRx* receiver);

    std::string _secureUrl;
    int64_t _transferTimeout = 0;
};

// A request for HTTP transfers; its header lines travel in "Headers".
class TTransportHttpClientSideTx::Request : public TRequest
{
public:
    explicit Request(const std::string& path);
    Request(const std::string& path, const std::string& method, TXMLDoc* body = nullptr);

    void addHeader(const std::string& text);
};
