#pragma once
#include "platform/clipboard.h"
#include "platform/commandbars.h"
#include "platform/standincontrol.h"

#include <memory>
#include <vector>

namespace wexmar {

// A bar of the stand-in's windows and its controls. Made with make_shared;
// the clipboard must outlive it.
class StandInCommandBar : public CommandBar,
                          public CommandBarControls,
                          public std::enable_shared_from_this<StandInCommandBar>
{
public:
    StandInCommandBar(int id, Clipboard& clipboard) : _id(id), _clipboard(clipboard) {}

    HResult Id(int& id) override;
    HResult Controls(std::shared_ptr<CommandBarControls>& controls) override;
    HResult SetVisible(bool visible) override;

    HResult Count(int& count) override;
    HResult Item(int index, std::shared_ptr<CommandBarControl>& control) override;
    // Only buttons and popups; before beyond the last control fails.
    HResult Add(int type, int before, bool temporary, std::shared_ptr<CommandBarControl>& control) override;

    bool visible() const { return _visible; }
    // Controls added later refuse to be followed while set.
    void setRefuseClicks(bool refuse) { _refuseClicks = refuse; }
    // The controls on the bar, in order.
    const std::vector<std::shared_ptr<StandInControl>>& controls() const { return _controls; }

private:
    void remove(StandInControl* control);

    const int _id;
    Clipboard& _clipboard;
    bool _visible = false;
    bool _refuseClicks = false;
    std::vector<std::shared_ptr<StandInControl>> _controls;
};

}
