#include "platform/standineventsource.h"

#include <vector>

namespace wexmar {

int StandInEventSource::Advise(Sink sink)
{
    if (!sink || _refuse)
        return 0;
    const int cookie = _nextCookie++;
    _sinks[cookie] = std::move(sink);
    return cookie;
}

HResult StandInEventSource::Unadvise(int cookie)
{
    return _sinks.erase(cookie) ? S_OK_RESULT : E_FAIL_RESULT;
}

void StandInEventSource::Fire(int dispatchId)
{
    // A sink may end its own advice or another's while it runs: only sinks
    // still advised are called, each through a copy that outlives its advice.
    std::vector<int> cookies;
    for (const auto& sink : _sinks)
        cookies.push_back(sink.first);
    for (int cookie : cookies) {
        const auto found = _sinks.find(cookie);
        if (found == _sinks.end())
            continue;
        const Sink sink = found->second;
        sink(dispatchId);
    }
}

}
