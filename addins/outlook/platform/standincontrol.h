#pragma once
#include "platform/clipboard.h"
#include "platform/commandbars.h"
#include "platform/standineventsource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {

// A control of a stand-in command bar: a button, or a popup that offers no
// button interface. What the add-in set is kept for the test to read.
class StandInControl : public CommandBarControl,
                       public CommandBarButton,
                       public std::enable_shared_from_this<StandInControl>
{
public:
    // remove takes the control off its bar; the clipboard must outlive the
    // control.
    StandInControl(int type, bool temporary, Clipboard& clipboard, std::function<void(StandInControl*)> remove);

    std::shared_ptr<CommandBarButton> AsButton() override;

    std::string Tag() override { return _tag; }
    HResult SetTag(const std::string& tag) override;
    HResult SetCaption(const std::string& caption) override;
    HResult SetTooltipText(const std::string& text) override;
    HResult SetStyle(int style) override;
    HResult SetEnabled(bool enabled) override;
    HResult SetVisible(bool visible) override;
    HResult SetBeginGroup(bool begins) override;
    // E_FAIL unless the clipboard holds both a face and a mask.
    HResult PasteFace() override;
    // E_FAIL once deleted.
    HResult Delete() override;
    int Advise(Sink sink) override { return _events.Advise(std::move(sink)); }
    HResult Unadvise(int cookie) override { return _events.Unadvise(cookie); }

    // The user clicks it: a deleted control is not on any bar and hears nothing.
    void Click();
    // Later advises of the click fail while set.
    void refuseClicks(bool refuse) { _events.setRefuse(refuse); }

    int type() const { return _type; }
    bool temporary() const { return _temporary; }
    bool deleted() const { return _deleted; }
    const std::string& caption() const { return _caption; }
    const std::string& tooltip() const { return _tooltip; }
    int style() const { return _style; }
    bool enabled() const { return _enabled; }
    bool visible() const { return _visible; }
    bool beginsGroup() const { return _beginGroup; }
    const std::vector<uint8_t>& face() const { return _face; }
    const std::vector<uint8_t>& mask() const { return _mask; }
    size_t clickSinks() const { return _events.adviseCount(); }

private:
    // S_OK while on its bar, else E_FAIL.
    HResult alive() const;

    const int _type;
    const bool _temporary;
    Clipboard& _clipboard;
    std::function<void(StandInControl*)> _remove;
    StandInEventSource _events;
    bool _deleted = false;
    std::string _tag, _caption, _tooltip;
    int _style = 0;
    bool _enabled = true, _visible = true, _beginGroup = false;
    std::vector<uint8_t> _face, _mask;
};

}
