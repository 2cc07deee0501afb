#pragma once
#include "platform/mailwindows.h"
#include "windows/outlookwindowbase.h"

#include <memory>

namespace wexmar {

// The wrapper of a folder view: its button shows the desktop program.
class ExplorerWrapper : public COutlookWindowBase
{
public:
    static constexpr const char* kIdentity = "Show Zorbel";

    // A wrapper following the explorer's activation and close; it lives
    // until the close. The callback and the clipboard must outlive it.
    static std::shared_ptr<ExplorerWrapper> Create(IAddinCallback& callback, Clipboard& clipboard,
                                                   std::shared_ptr<Explorer> explorer);
    ~ExplorerWrapper() override;

protected:
    HResult InitializeWindow() override;
    HResult UninitializeWindow() override;

private:
    ExplorerWrapper(IAddinCallback& callback, Clipboard& clipboard, std::shared_ptr<Explorer> explorer);
    void OnExplorerEvent(int dispatchId);

    std::shared_ptr<Explorer> _explorer;
    int _explorerCookie = 0;
    std::shared_ptr<CommandBars> _bars;
    int _barsCookie = 0;
    std::shared_ptr<CommandBar> _bar;
    std::shared_ptr<CommandBarButton> _button;
    int _clickCookie = 0;
};

}
