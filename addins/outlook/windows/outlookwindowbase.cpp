/*
 * Runs the life of a window's button and does the toolbar work the derived wrappers share.
 * Initialize and Uninitialize wrap the derived steps with the state flags and tell the listeners
 * only after a success; Destroy takes the button down, announces the end and drops the wrapper's
 * reference to itself. PutButton finds the bar, has AddButton create and tag the button, then
 * subscribes to its clicks. The tag is what lets one wrapper recognize a button that another one
 * made.
 */
#include "windows/outlookwindowbase.h"

#include "host/utilities.h"
#include "windows/resourcebitmaps.h"

#include <cstdint>
#include <sstream>

namespace wexmar {

namespace {
const char* const kCaption = "Zorbel";
const char* const kTooltip = "My Zorbel";
}

COutlookWindowBase::COutlookWindowBase(IAddinCallback& callback, Clipboard& clipboard, const char* loggerName)
    : _callback(callback), _clipboard(clipboard), _logger(getLogger(loggerName))
{
}

HResult COutlookWindowBase::Initialize()
{
    if (_initialized || _initializing)
        return S_OK_RESULT;
    // Marks the span in which InitializeWindow runs, so that an activation arriving from inside it
    // returns at the test above instead of adding a second button. A failure leaves both flags
    // false, and the next call starts over.
    _initializing = true;
    const HResult result = InitializeWindow();
    _initializing = false;
    if (result < 0) {
        LOG4CXX_ERROR(_logger, "[TError][COutlookWindowBase Initialize] Failed to initialize.");
        return result;
    }
    _initialized = true;
    tellChanged();
    return result;
}

HResult COutlookWindowBase::Uninitialize()
{
    if (!_initialized)
        return S_OK_RESULT;
    const HResult result = UninitializeWindow();
    // On failure _initialized stays true and no listener hears of a change.
    if (result < 0) {
        LOG4CXX_ERROR(_logger, "[TError][COutlookWindowBase Uninitialize] Failed to uninitialize.");
        return result;
    }
    // The flag changes before the listeners are told, since they may ask initialized() in their
    // callback.
    _initialized = false;
    tellChanged();
    return result;
}

void COutlookWindowBase::Destroy()
{
    LOG4CXX_DEBUG(_logger, "calling destroy on wrapper " << Address());
    // A failure here is only logged: the listeners are still told and the wrapper is still
    // released, because its window is closing either way.
    if (Uninitialize() < 0)
        LOG4CXX_ERROR(_logger, "[TError][COutlookWindowBase Destroy] Failed to uninitialize.");
    // A copy of the list is walked, so a listener that calls AddListener from its callback does
    // not invalidate the loop.
    for (IAddinWindowEvents* listener : std::vector<IAddinWindowEvents*>(_listeners))
        listener->OnWindowDestroyed(*this);
    // This may be the last reference: nothing of the wrapper is used after.
    std::shared_ptr<COutlookWindowBase> self = std::move(_self);
}

void COutlookWindowBase::tellChanged()
{
    for (IAddinWindowEvents* listener : std::vector<IAddinWindowEvents*>(_listeners))
        listener->OnWindowChanged(*this);
}

std::string COutlookWindowBase::Address() const
{
    std::ostringstream out;
    // Digits only, without a "0x": an object at 0x1f40 gives "1f40". Two wrappers alive at the
    // same time therefore have different addresses in their tags.
    out << std::hex << reinterpret_cast<uintptr_t>(this);
    return out.str();
}

std::string COutlookWindowBase::ButtonTag(const std::string& identity) const
{
    // For the identity "Zorbel" and the address 1f40 the tag ends in "|Zorbel|1f40". BelongsTo
    // splits at the same "|", so an identity must not contain that character.
    return std::string(kTagPrefix) + "|" + identity + "|" + Address();
}

bool COutlookWindowBase::BelongsTo(const std::string& tag, const std::string& identity)
{
    std::vector<std::string> parts;
    std::istringstream in(tag);
    for (std::string part; std::getline(in, part, '|');)
        parts.push_back(part);
    // The address part is not compared, which is how a button left by another wrapper is found. A
    // foreign tag such as "mine" yields one part and fails the size test before parts[1] is read.
    return parts.size() >= 2 && parts[0] == kTagPrefix && parts[1] == identity;
}

HResult COutlookWindowBase::FindAdvancedToolbar(const std::shared_ptr<CommandBars>& bars, int id,
                                                std::shared_ptr<CommandBar>& bar)
{
    // Cleared first, so that bar is null after every failure.
    bar.reset();
    if (!bars) {
        LOG4CXX_ERROR(_logger, "invalid parameter");
        return E_INVALIDARG_RESULT;
    }
    int count = 0;
    HResult result = bars->Count(count);
    if (result < 0) {
        LOG4CXX_ERROR(_logger, "couldn't get number of command bars");
        return result;
    }
    // The bars are numbered from 1 to count inclusive. One bar that cannot be read ends the search
    // with an error, even if the wanted one would come later.
    for (int i = 1; i <= count; ++i) {
        std::shared_ptr<CommandBar> candidate;
        result = bars->Item(i, candidate);
        if (result < 0 || !candidate) {
            LOG4CXX_ERROR(_logger, " Failed to get command bar");
            return result < 0 ? result : E_FAIL_RESULT;
        }
        int candidateId = 0;
        result = candidate->Id(candidateId);
        if (result < 0) {
            LOG4CXX_ERROR(_logger, " Failed to get command bar id");
            return result;
        }
        if (candidateId == id) {
            bar = candidate;
            return S_OK_RESULT;
        }
    }
    LOG4CXX_ERROR(_logger, " Failed to find Advanced Toolbar");
    return E_FAIL_RESULT;
}

HResult COutlookWindowBase::AddButton(const std::shared_ptr<CommandBarControls>& controls, const std::string& caption,
                                      const std::string& tooltip, const std::string& identity, int bitmapId,
                                      int position, std::shared_ptr<CommandBarButton>& button)
{
    button.reset();
    if (!controls || caption.empty() || tooltip.empty() || identity.empty()) {
        LOG4CXX_ERROR(_logger, "invalid parameters");
        return E_INVALIDARG_RESULT;
    }
    Bitmap picture;
    if (!ResourceBitmaps::Load(bitmapId, picture)) {
        LOG4CXX_ERROR(_logger, "Could not load resource bitmap");
        return E_FAIL_RESULT;
    }
    // The picture travels by way of the clipboard: it is put there now and PasteFace below takes
    // it up, so nothing in between may write to the clipboard.
    Utilities::CreateButtonFaceAndMask(picture, _clipboard);

    int count = 0;
    std::shared_ptr<CommandBarButton> earlier;
    // The earlier button is looked for before the new one is added, so count is the number of
    // controls without the new one. It is deleted only at the end, and a failure on the way leaves
    // it in place.
    HResult result = findButton(controls, identity, "failed to retrieve button count", earlier, count);
    if (result < 0)
        return result;

    std::shared_ptr<CommandBarControl> added;
    // With 3 controls on the bar, position 2 is passed on as 2, while 0 and 4 both become 0, which
    // appends. The flag true makes the button temporary.
    result = controls->Add(CommandBarControl::Button, position >= 1 && position <= count ? position : 0, true, added);
    if (result < 0 || !added) {
        LOG4CXX_ERROR(_logger, " Failed to add button control");
        return result < 0 ? result : E_FAIL_RESULT;
    }
    button = added->AsButton();
    if (!button) {
        LOG4CXX_ERROR(_logger, " Failed to get button interface");
        return E_NOINTERFACE_RESULT;
    }
    button->PasteFace();
    button->SetCaption(caption);
    button->SetTooltipText(tooltip);
    button->SetTag(ButtonTag(identity));
    if (earlier)
        earlier->Delete();
    return S_OK_RESULT;
}

HResult COutlookWindowBase::FindButtonByTag(const std::shared_ptr<CommandBarControls>& controls,
                                            const std::string& identity)
{
    if (!controls) {
        LOG4CXX_ERROR(_logger, "invalid bar control");
        return E_INVALIDARG_RESULT;
    }
    int count = 0;
    std::shared_ptr<CommandBarButton> button;
    const HResult result = findButton(controls, identity, "failed to get button count", button, count);
    // Without a matching button the search's success is returned, so removing a button that is
    // already gone is no error.
    return result < 0 || !button ? result : button->Delete();
}

HResult COutlookWindowBase::findButton(const std::shared_ptr<CommandBarControls>& controls,
                                       const std::string& identity, const char* countFailure,
                                       std::shared_ptr<CommandBarButton>& found, int& count)
{
    found.reset();
    HResult result = controls->Count(count);
    if (result < 0) {
        LOG4CXX_ERROR(_logger, countFailure);
        return result;
    }
    // The search stops at the first match, and count still holds the number of all controls, which
    // AddButton needs to check its position.
    for (int i = 1; i <= count; ++i) {
        std::shared_ptr<CommandBarControl> control;
        result = controls->Item(i, control);
        if (result < 0 || !control) {
            LOG4CXX_ERROR(_logger, "Failed to retrieve button from command bar");
            return result < 0 ? result : E_FAIL_RESULT;
        }
        std::shared_ptr<CommandBarButton> button = control->AsButton();
        // A control that is no button, such as a popup, ends the search with an error when it
        // stands before a match; one behind the match is never looked at.
        if (!button) {
            LOG4CXX_ERROR(_logger, "Failed to query interface for button");
            return E_NOINTERFACE_RESULT;
        }
        if (BelongsTo(button->Tag(), identity)) {
            found = button;
            return S_OK_RESULT;
        }
    }
    return S_OK_RESULT;
}

HResult COutlookWindowBase::PutButton(const std::shared_ptr<CommandBars>& bars, const std::string& identity,
                                      std::function<void()> onClick, std::shared_ptr<CommandBar>& bar,
                                      std::shared_ptr<CommandBarButton>& button, int& clickCookie)
{
    HResult result = FindAdvancedToolbar(bars, CommandBar::kStandard, bar);
    if (result < 0) {
        LOG4CXX_ERROR(_logger, "Failed to get the standard command bar");
        return result;
    }
    std::shared_ptr<CommandBarControls> controls;
    result = bar->Controls(controls);
    if (result < 0 || !controls) {
        LOG4CXX_ERROR(_logger, " Failed to get Advanced Toolbar controls");
        return result < 0 ? result : E_FAIL_RESULT;
    }
    // Position 0 puts the button at the end of the bar, behind the user's own controls.
    result = AddButton(controls, kCaption, kTooltip, identity, ResourceBitmaps::kButton, 0, button);
    if (result < 0) {
        LOG4CXX_ERROR(_logger, "Failed to add button to command bar");
        return result;
    }
    button->SetStyle(CommandBarButton::kStyleIconAndCaption);
    button->SetEnabled(true);
    button->SetVisible(true);
    button->SetBeginGroup(true);
    // The lambda keeps its own copy of onClick, which therefore remains valid after PutButton
    // returns. Whatever onClick captures must live until the caller withdraws clickCookie.
    clickCookie = button->Advise([onClick](int dispatchId) {
        if (dispatchId == CommandBarButton::kClick)
            onClick();
    });
    if (clickCookie == 0) {
        LOG4CXX_ERROR(_logger, " Failed to advise the button for " << Address());
        // A button that no click reaches is not left on the bar.
        button->Delete();
        button.reset();
        return E_FAIL_RESULT;
    }
    return S_OK_RESULT;
}

}
