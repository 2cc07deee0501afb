#pragma once
#include "platform/mailwindows.h"
#include "windows/outlookwindowbase.h"

#include <memory>

namespace wexmar {

// The wrapper of an item's window: on a mail message its button turns the
// mail into a meeting proposal to its recipients.
class InspectorWrapper : public COutlookWindowBase
{
public:
    static constexpr const char* kIdentity = "Zorbel";
    // The subject a mail turned into a proposal carries into Deleted Items,
    // where it is removed for good.
    static constexpr const char* kProposalSubject = "4C459CB4-E45C-4995-A59D-1957ACC38962";

    // A wrapper following the inspector's activation and close; it lives
    // until the close. The callback and the clipboard must outlive it.
    static std::shared_ptr<InspectorWrapper> Create(IAddinCallback& callback, Clipboard& clipboard,
                                                    std::shared_ptr<Inspector> inspector);
    ~InspectorWrapper() override;

    bool hasButton() const { return _hasButton; }

protected:
    HResult InitializeWindow() override;
    HResult UninitializeWindow() override;

private:
    InspectorWrapper(IAddinCallback& callback, Clipboard& clipboard, std::shared_ptr<Inspector> inspector);
    void OnInspectorEvent(int dispatchId);
    void OnClick();

    std::shared_ptr<Inspector> _inspector;
    int _inspectorCookie = 0;
    bool _hasButton = false;
    std::shared_ptr<CommandBars> _bars;
    std::shared_ptr<CommandBarButton> _button;
    int _clickCookie = 0;
};

}
