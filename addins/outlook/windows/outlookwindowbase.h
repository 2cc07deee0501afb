#pragma once
#include "log/tloggerptr.h"
#include "platform/clipboard.h"
#include "platform/comabi.h"
#include "platform/commandbars.h"
#include "platform/mailtypes.h"
#include "windows/iaddincallback.h"
#include "windows/iaddinwindowevents.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {

// The base of the wrappers of the mail client's windows: a wrapper puts one
// button of the product on its window's standard toolbar and hands a click
// to the add-in object. A wrapper owns itself from its making until its
// window closes (Destroy); all of it runs on the mail client's thread.
class COutlookWindowBase
{
public:
    // The first part of every tag of the add-in's buttons.
    static constexpr const char* kTagPrefix = "{DE441A4C-5268-4810-8926-D412DB6E58C8}";

    virtual ~COutlookWindowBase() = default;
    COutlookWindowBase(const COutlookWindowBase&) = delete;
    COutlookWindowBase& operator=(const COutlookWindowBase&) = delete;

    // Puts the button up once; a call while it is being put up does nothing.
    HResult Initialize();
    HResult Uninitialize();
    // Takes the button down, tells the listeners and lets the wrapper go.
    void Destroy();
    // The listener must outlive the wrapper.
    void AddListener(IAddinWindowEvents& listener) { _listeners.push_back(&listener); }
    bool initialized() const { return _initialized; }

    // The prefix, the identity and the wrapper's address, split by "|".
    std::string ButtonTag(const std::string& identity) const;
    // Whether a tag is that of a button of the identity, of any wrapper.
    static bool BelongsTo(const std::string& tag, const std::string& identity);
    // The wrapper's address in hexadecimal.
    std::string Address() const;

protected:
    // The callback and the clipboard must outlive the wrapper.
    COutlookWindowBase(IAddinCallback& callback, Clipboard& clipboard, const char* loggerName);

    // The made wrapper keeps itself until Destroy.
    template <class Wrapper>
    static std::shared_ptr<Wrapper> keepSelf(Wrapper* made)
    {
        std::shared_ptr<Wrapper> wrapper(made);
        wrapper->_self = wrapper;
        return wrapper;
    }

    virtual HResult InitializeWindow() = 0;
    virtual HResult UninitializeWindow() = 0;
    // The first bar of the id.
    virtual HResult FindAdvancedToolbar(const std::shared_ptr<CommandBars>& bars, int id,
                                        std::shared_ptr<CommandBar>& bar);
    // A new temporary button with the product's picture before position (at
    // the end for 0 or beyond the last), replacing a button an earlier
    // wrapper left for the identity.
    virtual HResult AddButton(const std::shared_ptr<CommandBarControls>& controls, const std::string& caption,
                              const std::string& tooltip, const std::string& identity, int bitmapId, int position,
                              std::shared_ptr<CommandBarButton>& button);
    // Deletes the first button of the identity.
    virtual HResult FindButtonByTag(const std::shared_ptr<CommandBarControls>& controls, const std::string& identity);

    // The button of the identity on the standard bar, shown as picture and
    // caption, its click advised to onClick. On failure nothing stays on the
    // bar.
    HResult PutButton(const std::shared_ptr<CommandBars>& bars, const std::string& identity,
                      std::function<void()> onClick, std::shared_ptr<CommandBar>& bar,
                      std::shared_ptr<CommandBarButton>& button, int& clickCookie);

    IAddinCallback& callback() { return _callback; }
    const TLoggerPtr& logger() const { return _logger; }

private:
    void tellChanged();
    // The first button of the identity among the controls; none is no failure.
    HResult findButton(const std::shared_ptr<CommandBarControls>& controls, const std::string& identity,
                       const char* countFailure, std::shared_ptr<CommandBarButton>& found, int& count);

    IAddinCallback& _callback;
    Clipboard& _clipboard;
    TLoggerPtr _logger;
    bool _initialized = false;
    bool _initializing = false;
    std::vector<IAddinWindowEvents*> _listeners;
    std::shared_ptr<COutlookWindowBase> _self;
};

}
