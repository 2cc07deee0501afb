/*
 * Counts repeated log lines by their text and words the suffix that tells how many events a line
 * stands for. Count finds or makes the counter for a text, and that counter decides whether the
 * line is due.
 */
#include "transport/p2pthrottledline.h"

#include "base/tthrottledcount.h"

#include <map>
#include <memory>
#include <mutex>

uint64_t P2PThrottledLine::Count(const std::string& line)
{
    static std::mutex guard;
    // Under guard; the counts themselves lock on their own.
    static std::map<std::string, std::unique_ptr<TThrottledCount>> counts;
    TThrottledCount* count;
    {
        std::lock_guard<std::mutex> hold(guard);
        std::unique_ptr<TThrottledCount>& slot = counts[line];
        if (!slot)
            slot = std::make_unique<TThrottledCount>(TTimings::P2PHandshakeLogPeriod);
        // The pointer stays good after guard is released, because entries are never erased and the
        // counter lives outside the map node.
        count = slot.get();
    }
    return count->count();
}

std::string P2PThrottledLine::Since(uint64_t connections)
{
    return " (" + std::to_string(connections) + (connections == 1 ? " connection" : " connections") +
           " since the last report)";
}

std::string P2PThrottledLine::Times(uint64_t times)
{
    return " (" + std::to_string(times) + (times == 1 ? " time" : " times") + " since the last report)";
}
