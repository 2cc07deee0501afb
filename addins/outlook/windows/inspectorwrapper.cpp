/*
 * Follows one inspector's events and drives the base class with them: activation leads through
 * Initialize to InitializeWindow, close through Destroy to UninitializeWindow and the wrapper's
 * release. The held toolbar and button are set only once the button is fully up, and _hasButton
 * guards their removal. A click asks the inspector for its item again instead of keeping the one
 * seen at activation.
 */
#include "windows/inspectorwrapper.h"

namespace wexmar {

std::shared_ptr<InspectorWrapper> InspectorWrapper::Create(IAddinCallback& callback, Clipboard& clipboard,
                                                           std::shared_ptr<Inspector> inspector)
{
    return keepSelf(new InspectorWrapper(callback, clipboard, std::move(inspector)));
}

InspectorWrapper::InspectorWrapper(IAddinCallback& callback, Clipboard& clipboard,
                                   std::shared_ptr<Inspector> inspector)
    : COutlookWindowBase(callback, clipboard, "addin.inspector"), _inspector(std::move(inspector))
{
    // A null inspector and a refused subscription both end as cookie 0, so a nonzero cookie also
    // proves that _inspector is set.
    _inspectorCookie = _inspector ? _inspector->Advise([this](int dispatchId) { OnInspectorEvent(dispatchId); }) : 0;
    if (_inspectorCookie == 0)
        LOG4CXX_ERROR(logger(), " Failed to register for inspector events");
}

InspectorWrapper::~InspectorWrapper()
{
    // The subscribed lambda holds a bare this, so it must be withdrawn before the object is gone.
    if (_inspectorCookie)
        _inspector->Unadvise(_inspectorCookie);
}

void InspectorWrapper::OnInspectorEvent(int dispatchId)
{
    // Each activation calls Initialize: after a success the base ignores it, after a failure it
    // tries again.
    if (dispatchId == Inspector::Activate)
        Initialize();
    else if (dispatchId == Inspector::Close)
        Destroy();
}

HResult InspectorWrapper::InitializeWindow()
{
    std::shared_ptr<MailItem> item;
    HResult result = _inspector->CurrentItem(item);
    if (result < 0 || !item) {
        LOG4CXX_ERROR(logger(), "Failed to get current item for inspector");
        // A success code without an item becomes a failure, or the base would count the window as
        // initialized.
        return result < 0 ? result : E_FAIL_RESULT;
    }
    if (!item->AsMail()) {
        LOG4CXX_ERROR(logger(), "Inspector is not for mail item");
        return E_FAIL_RESULT;
    }
    std::shared_ptr<CommandBars> bars;
    result = _inspector->GetCommandBars(bars);
    if (result < 0 || !bars) {
        LOG4CXX_ERROR(logger(), " Couldn't retrieve outlook commandbars");
        return result < 0 ? result : E_FAIL_RESULT;
    }
    std::shared_ptr<CommandBar> bar;
    result = PutButton(bars, kIdentity, [this] { OnClick(); }, bar, _button, _clickCookie);
    if (result < 0)
        return result;
    _bars = bars;
    _hasButton = true;
    return S_OK_RESULT;
}

HResult InspectorWrapper::UninitializeWindow()
{
    if (!_hasButton)
        return S_OK_RESULT;
    HResult result = _button->Unadvise(_clickCookie);
    if (result < 0)
        LOG4CXX_ERROR(logger(), " Failed to unadvise button");
    _hasButton = false;
    _button.reset();
    _clickCookie = 0;
    std::shared_ptr<CommandBar> bar;
    std::shared_ptr<CommandBarControls> controls;
    if (FindAdvancedToolbar(_bars, CommandBar::kStandard, bar) < 0 || bar->Controls(controls) < 0) {
        LOG4CXX_ERROR(logger(), " Failed to get standard toolbar");
        return E_FAIL_RESULT;
    }
    _bars.reset();
    // The button is looked up by tag, not through the pointer held, because a later wrapper may
    // have replaced it.
    const HResult found = FindButtonByTag(controls, kIdentity);
    return result < 0 ? result : found;
}

void InspectorWrapper::OnClick()
{
    std::shared_ptr<MailItem> item;
    MessageItem* mail = _inspector->CurrentItem(item) < 0 || !item ? nullptr : item->AsMail();
    if (!mail) {
        LOG4CXX_ERROR(logger(), "Failed to get mail item");
        return;
    }
    item->Save();
    TMeeting meeting;
    for (int i = 1; i <= mail->RecipientCount(); ++i) {
        TRecipient recipient;
        recipient.email.set(mail->RecipientAddress(i));
        meeting.recipients.addCopy(recipient);
    }
    meeting.summary.set(mail->Subject());
    const HResult made = callback().CreateZorbelSpace(meeting);
    // Any result but S_OK_RESULT keeps the mail, even a positive one such as 1 that a "< 0" test
    // would let pass.
    LOG4CXX_TRACE(logger(), "Create Zorbel Space from mail item");
    // The mail goes only once the proposal exists: a refused one keeps it.
    if (made != S_OK_RESULT) {
        LOG4CXX_ERROR(logger(), "The mail item stays: no Zorbel Space was made of it");
        return;
    }
    // The subject is saved before the deletion so that the item already carries it when it reaches
    // Deleted Items.
    mail->SetSubject(kProposalSubject);
    item->Save();
    item->Delete();
}

}
