#pragma once
// Helpers of the messaging tests: private folders, bounded waits, a sending
// transport that keeps what it is given, and time-outs scaled down.
#include "command/tcommandmsgbase.h"
#include "command/ttransporttx.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

std::string makeTempFolder();
void removeFolder(const std::string& folder);
void writeFile(const std::string& path, const std::string& text);

// Polls the condition every millisecond for at most the limit.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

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
