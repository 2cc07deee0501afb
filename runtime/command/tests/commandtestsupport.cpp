/*
 * Gives the messaging tests a text parser and a transport that records what it sends, and shortens
 * their time-outs.
 */
#include "commandtestsupport.h"

#include "base/ttimings.h"

#include <cstdlib>
#include <fstream>
#include <thread>

namespace {
// Every wait of these tests runs at a hundredth of its length.
const bool g_scaled = [] {
    TTimings::setScale(0.01);
    return true;
}();
}

std::unique_ptr<TCommandMsgBase> parse(const std::string& text)
{
    std::unique_ptr<TCommandMsgBase> message(new TCommandMsgBase());
    message->fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
    return message;
}

void RecordingTx::send(std::unique_ptr<TCommandMsgBase> message)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // The text is taken first, because the message is then moved away; the lock ends before
        // the base class sends.
        _texts.push_back(message->toString());
    }
    TTransportTx::send(std::move(message));
}

void RecordingTx::sendData(const char* bytes, std::size_t length)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _blocks.emplace_back(bytes, length);
}

std::vector<std::string> RecordingTx::texts()
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Returns a copy made under the lock, so a test can read it while sending goes on.
    return _texts;
}

std::vector<std::string> RecordingTx::blocks()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _blocks;
}
