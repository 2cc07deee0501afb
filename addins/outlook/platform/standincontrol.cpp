/*
 * Records what is set on one control, and carries its click events and its removal from the bar.
 * Each setter stores its value first and then reports through alive(), so a deleted control still
 * takes the value but answers with a failure. Delete works once and calls back to the bar that
 * made the control; from then on Click fires nothing.
 */
#include "platform/standincontrol.h"

namespace wexmar {

StandInControl::StandInControl(int type, bool temporary, Clipboard& clipboard,
                               std::function<void(StandInControl*)> remove)
    : _type(type), _temporary(temporary), _clipboard(clipboard), _remove(std::move(remove))
{
}

std::shared_ptr<CommandBarButton> StandInControl::AsButton()
{
    if (_type != Button)
        return nullptr;
    // The button interface shares ownership with the control, so either pointer keeps the whole
    // object alive.
    return std::shared_ptr<CommandBarButton>(shared_from_this(), static_cast<CommandBarButton*>(this));
}

HResult StandInControl::alive() const
{
    return _deleted ? E_FAIL_RESULT : S_OK_RESULT;
}

HResult StandInControl::SetTag(const std::string& tag)
{
    _tag = tag;
    return alive();
}

HResult StandInControl::SetCaption(const std::string& caption)
{
    _caption = caption;
    return alive();
}

HResult StandInControl::SetTooltipText(const std::string& text)
{
    _tooltip = text;
    return alive();
}

HResult StandInControl::SetStyle(int style)
{
    _style = style;
    return alive();
}

HResult StandInControl::SetEnabled(bool enabled)
{
    _enabled = enabled;
    return alive();
}

HResult StandInControl::SetVisible(bool visible)
{
    _visible = visible;
    return alive();
}

HResult StandInControl::SetBeginGroup(bool begins)
{
    _beginGroup = begins;
    return alive();
}

HResult StandInControl::PasteFace()
{
    // Both pictures are read into locals first, so a clipboard with a face but no mask leaves the
    // earlier pair as it was.
    std::vector<uint8_t> face, mask;
    if (_deleted || !_clipboard.getData(_clipboard.registerFormat("Toolbar Button Face"), face) ||
        !_clipboard.getData(_clipboard.registerFormat("Toolbar Button Mask"), mask))
        return E_FAIL_RESULT;
    _face = face;
    _mask = mask;
    return S_OK_RESULT;
}

HResult StandInControl::Delete()
{
    if (_deleted)
        return E_FAIL_RESULT;
    _deleted = true;
    // The bar drops its reference last: this object may go with it.
    const auto remove = std::move(_remove);
    // Runs from the local because the member may be destroyed during the call. No member may be
    // touched after this line.
    remove(this);
    return S_OK_RESULT;
}

void StandInControl::Click()
{
    if (!_deleted)
        _events.Fire(kClick);
}

}
