/*
 * Keeps the controls of one bar in a vector and plays both the bar and its collection of controls,
 * so Controls hands out the same object under its other interface. Add makes a control and gives
 * it a callback; the control's Delete runs that callback, which ends in remove here. Positions are
 * one-based throughout, and a bad one is answered with an error and a null control.
 */
#include "platform/standincommandbar.h"

#include <algorithm>

namespace wexmar {

HResult StandInCommandBar::Id(int& id)
{
    id = _id;
    return S_OK_RESULT;
}

HResult StandInCommandBar::Controls(std::shared_ptr<CommandBarControls>& controls)
{
    // Shares the bar's reference count while pointing at its other base, so holding only the
    // collection keeps the bar alive. The bar must itself be owned by a shared_ptr.
    controls = std::shared_ptr<CommandBarControls>(shared_from_this(), static_cast<CommandBarControls*>(this));
    return S_OK_RESULT;
}

HResult StandInCommandBar::SetVisible(bool visible)
{
    _visible = visible;
    return S_OK_RESULT;
}

HResult StandInCommandBar::Count(int& count)
{
    count = static_cast<int>(_controls.size());
    return S_OK_RESULT;
}

HResult StandInCommandBar::Item(int index, std::shared_ptr<CommandBarControl>& control)
{
    control.reset();
    if (index < 1 || static_cast<size_t>(index) > _controls.size())
        return E_INVALIDARG_RESULT;
    control = _controls[static_cast<size_t>(index - 1)];
    return S_OK_RESULT;
}

HResult StandInCommandBar::Add(int type, int before, bool temporary, std::shared_ptr<CommandBarControl>& control)
{
    control.reset();
    if ((type != CommandBarControl::Button && type != CommandBarControl::Popup) || before < 0 ||
        static_cast<size_t>(before) > _controls.size())
        return E_INVALIDARG_RESULT;
    // A weak reference, since the bar owns the control and a strong one would make a cycle. A
    // control deleted after its bar is gone finds no owner and has nothing to leave.
    std::weak_ptr<StandInCommandBar> bar = shared_from_this();
    auto added = std::make_shared<StandInControl>(type, temporary, _clipboard, [bar](StandInControl* gone) {
        if (auto owner = bar.lock())
            owner->remove(gone);
    });
    added->refuseClicks(_refuseClicks);
    // With three controls, before 2 inserts at begin() + 1, the second place; 0 appends.
    const auto at = before == 0 ? _controls.end() : _controls.begin() + (before - 1);
    _controls.insert(at, added);
    control = added;
    return S_OK_RESULT;
}

void StandInCommandBar::remove(StandInControl* control)
{
    // The pointer is only compared, never followed: dropping the bar's entry may destroy the
    // control.
    _controls.erase(std::remove_if(_controls.begin(), _controls.end(),
                                   [control](const std::shared_ptr<StandInControl>& c) { return c.get() == control; }),
                    _controls.end());
}

}
