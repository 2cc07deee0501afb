#pragma once
#include "command/ttransporttx.h"

#include <cstdint>

// Answers each response on the connection of the request it answers.
class TTransportHttpServerSideTx : public TTransportTx
{
public:
    TTransportHttpServerSideTx(const std::string& name, uint16_t port);

    void send(std::unique_ptr<TCommandMsgBase> message) override;
    void sendData(const char*, std::size_t) override {}

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }
};
