#pragma once
#include "platform/mailwindows.h"
#include "platform/standincommandbars.h"
#include "platform/standineventsource.h"

#include <memory>

namespace wexmar {

// A window of the stand-in (an explorer or an inspector): its command bars
// and its events, which the test fires. Without bars, asking for them fails.
template <class Window>
class StandInWindow : public Window
{
public:
    explicit StandInWindow(std::shared_ptr<StandInCommandBars> bars) : _bars(std::move(bars)) {}

    HResult GetCommandBars(std::shared_ptr<CommandBars>& bars) override
    {
        bars = _bars;
        return _bars ? S_OK_RESULT : E_FAIL_RESULT;
    }
    int Advise(EventSource::Sink sink) override { return _events.Advise(std::move(sink)); }
    HResult Unadvise(int cookie) override { return _events.Unadvise(cookie); }

    void Fire(int dispatchId) { _events.Fire(dispatchId); }
    size_t adviseCount() const { return _events.adviseCount(); }

private:
    std::shared_ptr<StandInCommandBars> _bars;
    StandInEventSource _events;
};

// The stand-in's folder view; it counts its activations.
class StandInExplorer : public StandInWindow<Explorer>
{
public:
    using StandInWindow<Explorer>::StandInWindow;

    HResult ActivateWindow() override
    {
        ++_activations;
        return S_OK_RESULT;
    }
    int activations() const { return _activations; }

private:
    int _activations = 0;
};

}
