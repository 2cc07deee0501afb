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

std::string makeTempFolder()
{
    char folder[] = "/tmp/zorbel-test-XXXXXX";
    return mkdtemp(folder) ? std::string(folder) : std::string();
}

void removeFolder(const std::string& folder)
{
    if (folder.rfind("/tmp/zorbel-test-", 0) == 0)
        std::system(("rm -rf '" + folder + "'").c_str());
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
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
    return _texts;
}

std::vector<std::string> RecordingTx::blocks()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _blocks;
}
