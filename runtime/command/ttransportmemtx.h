#pragma once
#include "command/ttransporttx.h"

// Sends message objects into the memory channel registered under its
// address; with no channel there, the message is dropped.
class TTransportMemTx : public TTransportTx
{
public:
    explicit TTransportMemTx(const std::string& name);

    void send(std::unique_ptr<TCommandMsgBase> message) override;
    // Not supported: the memory transport carries objects, not text.
    void sendData(const char* bytes, std::size_t length) override;

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }
};
