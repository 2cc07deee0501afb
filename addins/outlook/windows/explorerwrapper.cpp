/*
 * Puts a button into the command bars of a folder window and takes it out again. The constructor
 * registers for the explorer's events; activation leads to Initialize and closing to Destroy of
 * the base class, while the two overrides here build and remove the toolbar. The cookies kept in
 * the members stand for the registrations to be undone.
 */
#include "windows/explorerwrapper.h"

namespace wexmar {

std::shared_ptr<ExplorerWrapper> ExplorerWrapper::Create(IAddinCallback& callback, Clipboard& clipboard,
                                                         std::shared_ptr<Explorer> explorer)
{
    return keepSelf(new ExplorerWrapper(callback, clipboard, std::move(explorer)));
}

ExplorerWrapper::ExplorerWrapper(IAddinCallback& callback, Clipboard& clipboard, std::shared_ptr<Explorer> explorer)
    : COutlookWindowBase(callback, clipboard, "addin.explorer"), _explorer(std::move(explorer))
{
    LOG4CXX_DEBUG(logger(), "creating explorer wrapper " << Address());
    // The parameter has been moved from, so the member is used. The handler holds a bare this,
    // which is why the destructor must end the registration. Cookie 0 means there is none, also
    // for a null explorer.
    _explorerCookie = _explorer ? _explorer->Advise([this](int dispatchId) { OnExplorerEvent(dispatchId); }) : 0;
    if (_explorerCookie == 0)
        LOG4CXX_INFO(logger(), " Failed to register for explorer events");
}

ExplorerWrapper::~ExplorerWrapper()
{
    LOG4CXX_DEBUG(logger(), "destroying explorer wrapper " << Address());
    if (_explorerCookie)
        _explorer->Unadvise(_explorerCookie);
}

void ExplorerWrapper::OnExplorerEvent(int dispatchId)
{
    if (dispatchId == Explorer::Activate) {
        Initialize();
    } else if (dispatchId == Explorer::Close) {
        LOG4CXX_INFO(logger(), " start");
        // Nothing may touch the wrapper after this call, as its life ends with the close.
        Destroy();
    }
}

// Works on locals and fills the members only once every step has succeeded, so a failure leaves no
// half-built state behind.
HResult ExplorerWrapper::InitializeWindow()
{
    LOG4CXX_DEBUG(logger(), "building toolbar for wrapper " << Address());
    std::shared_ptr<CommandBars> bars;
    HResult result = _explorer->GetCommandBars(bars);
    if (result < 0 || !bars) {
        LOG4CXX_ERROR(logger(), " Failed to retrieve Outlook CommandBars");
        // A call that succeeds without giving bars must still be reported as a failure.
        return result < 0 ? result : E_FAIL_RESULT;
    }
    // No event of the bars is needed; they are followed as the window's are.
    const int barsCookie = bars->Advise([](int) {});
    if (barsCookie == 0) {
        LOG4CXX_ERROR(logger(), "Failed to advise to receive events from m_spCommandBars");
        return E_FAIL_RESULT;
    }
    std::shared_ptr<CommandBar> bar;
    std::shared_ptr<CommandBarButton> button;
    int clickCookie = 0;
    result = PutButton(bars, kIdentity, [this] { callback().ShowApplication(true); }, bar, button, clickCookie);
    if (result < 0) {
        // Undoes the one registration made so far, whose cookie would otherwise be lost.
        bars->Unadvise(barsCookie);
        return result;
    }
    bar->SetVisible(true);
    _bars = bars;
    _barsCookie = barsCookie;
    _bar = bar;
    _button = button;
    _clickCookie = clickCookie;
    return S_OK_RESULT;
}

// Needs a successful InitializeWindow before it, since the bars and the button are used without a
// null check.
HResult ExplorerWrapper::UninitializeWindow()
{
    HResult result = S_OK_RESULT;
    // Both calls run while the list is built, so a failure of the first does not skip the second.
    for (HResult unadvised : {_bars->Unadvise(_barsCookie), _button->Unadvise(_clickCookie)})
        if (unadvised < 0) {
            LOG4CXX_ERROR(logger(), " DispEventUnadvise failed");
            result = unadvised;
        }
    // Another wrapper of the window may have replaced the button already.
    const HResult deleted = _button->Delete();
    // The references and cookies are dropped even when a step failed; an unadvise error takes
    // precedence over that of the deletion.
    _bars.reset();
    _bar.reset();
    _button.reset();
    _barsCookie = _clickCookie = 0;
    return result < 0 ? result : deleted;
}

}
