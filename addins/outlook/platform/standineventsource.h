#pragma once
#include "platform/eventsource.h"

#include <map>

namespace wexmar {

// The stand-in's connection point: the test fires the events. Used on the
// mail client's thread only.
class StandInEventSource : public EventSource
{
public:
    int Advise(Sink sink) override;
    HResult Unadvise(int cookie) override;

    // Every sink hears the event; a sink may unadvise or advise meanwhile.
    void Fire(int dispatchId);
    size_t adviseCount() const { return _sinks.size(); }
    // Later advises fail while set.
    void setRefuse(bool refuse) { _refuse = refuse; }

private:
    std::map<int, Sink> _sinks;
    int _nextCookie = 1;
    bool _refuse = false;
};

}
