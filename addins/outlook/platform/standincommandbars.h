#pragma once
#include "platform/commandbars.h"
#include "platform/standincommandbar.h"
#include "platform/standineventsource.h"

#include <memory>
#include <vector>

namespace wexmar {

// The command bars of a stand-in window: one bar per id given, in that
// order. The clipboard must outlive them.
class StandInCommandBars : public CommandBars
{
public:
    StandInCommandBars(Clipboard& clipboard, const std::vector<int>& ids);

    HResult Count(int& count) override;
    HResult Item(int index, std::shared_ptr<CommandBar>& bar) override;
    int Advise(Sink sink) override { return _events.Advise(std::move(sink)); }
    HResult Unadvise(int cookie) override { return _events.Unadvise(cookie); }

    // The bar of that id; null when there is none.
    std::shared_ptr<StandInCommandBar> bar(int id) const;
    size_t adviseCount() const { return _events.adviseCount(); }
    // Later advises of the bars' events fail while set.
    void setRefuseAdvice(bool refuse) { _events.setRefuse(refuse); }

private:
    std::vector<std::shared_ptr<StandInCommandBar>> _bars;
    std::vector<int> _ids;
    StandInEventSource _events;
};

}
