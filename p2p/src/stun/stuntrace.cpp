/*
 * Collects the lines of a test run in one string and hands out the client's loggers. Add, Flush
 * and Text take the same lock around that string, and Flush empties it for the next run.
 */
#include "stun/stuntrace.h"

#include "log/p2plog.h"

#include <mutex>

namespace {
// The buffer is process-wide; the lock only keeps two runs' lines from
// tearing each other (callers run one test at a time).
std::mutex& bufferLock()
{
    static std::mutex lock;
    return lock;
}

std::string& buffer()
{
    static std::string text;
    return text;
}
}

const TLoggerPtr& StunTrace::StunLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.P2P.NetworkLayer.P2PStunClient.OstrelStun");
    return logger;
}

const TLoggerPtr& StunTrace::UdpLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.P2P.NetworkLayer.P2PStunClient.OstrelUDP");
    return logger;
}

void StunTrace::Add(const std::string& line)
{
    std::lock_guard<std::mutex> hold(bufferLock());
    std::string& text = buffer();
    // The 1 stands for the newline. A line that does not fit is dropped whole.
    if (text.size() + line.size() + 1 > kMaxSize)
        return;
    text += line;
    text += '\n';
}

void StunTrace::Flush(bool verbose)
{
    std::string text;
    {
        std::lock_guard<std::mutex> hold(bufferLock());
        // The swap empties the shared string under the lock, and the log call then works on the
        // local copy after the lock is released.
        text.swap(buffer());
    }
    if (verbose)
        P2PLog(StunLogger(), 1, "%s", text.c_str());
}

std::string StunTrace::Text()
{
    std::lock_guard<std::mutex> hold(bufferLock());
    return buffer();
}
