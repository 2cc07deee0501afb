#pragma once
// Helpers of the messaging tests: private folders, bounded waits, a sending
// transport that keeps what it is given, and time-outs scaled down.
#include "command/tcommandmsgbase.h"
#include "command/ttransporttx.h"
#include "tfileprobe.h"
#include "ttempfolder.h"
#include "twaituntil.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


// A message parsed from text.
std::unique_ptr<TCommandMsgBase> parse(const std::string& text);

// Keeps every message sent and every byte block written.
class RecordingTx : public TTransportTx
{
public:
    explicit RecordingTx(const std::string& name = "rec") : TTransportTx(name, "REC." + name) {}

    void send(std::unique_ptr<TCommandMsgBase> message) override;
    void sendData(const char* bytes, std::size_t length) override;

    std::vector<std::string> texts();
    std::vector<std::string> blocks();
    int opens() const { return _opens; }

protected:
    bool doOpen() override { ++_opens; return true; }
    bool doClose() override { return true; }

private:
    std::mutex _mutex;
    std::vector<std::string> _texts;
    std::vector<std::string> _blocks;
    int _opens = 0;
};
