#pragma once
#include "platform/eventsource.h"
#include "platform/mailtypes.h"

#include <memory>
#include <string>

namespace wexmar {

// A button of a command bar: its texts, its look, its picture and its click
// (dispatch id 1).
class CommandBarButton : public EventSource
{
public:
    static constexpr int kClick = 1;
    // Picture and caption side by side.
    static constexpr int kStyleIconAndCaption = 3;

    virtual std::string Tag() = 0;
    virtual HResult SetTag(const std::string& tag) = 0;
    virtual HResult SetCaption(const std::string& caption) = 0;
    virtual HResult SetTooltipText(const std::string& text) = 0;
    virtual HResult SetStyle(int style) = 0;
    virtual HResult SetEnabled(bool enabled) = 0;
    virtual HResult SetVisible(bool visible) = 0;
    virtual HResult SetBeginGroup(bool begins) = 0;
    // Takes the picture the clipboard holds as "Toolbar Button Face" and
    // "Toolbar Button Mask".
    virtual HResult PasteFace() = 0;
    // Takes the control off its bar.
    virtual HResult Delete() = 0;
};

// A control of a command bar; only some are buttons.
class CommandBarControl
{
public:
    enum Type { Button = 1, Popup = 10 };

    virtual ~CommandBarControl() = default;
    // The control's button interface; null for other controls.
    virtual std::shared_ptr<CommandBarButton> AsButton() = 0;
};

// The controls of one bar. Indexes count from 1.
class CommandBarControls
{
public:
    virtual ~CommandBarControls() = default;
    virtual HResult Count(int& count) = 0;
    virtual HResult Item(int index, std::shared_ptr<CommandBarControl>& control) = 0;
    // A new control of that type before the control at before, at the end for
    // 0; a temporary one is not kept across sessions of the mail client.
    virtual HResult Add(int type, int before, bool temporary, std::shared_ptr<CommandBarControl>& control) = 0;
};

// One toolbar or menu bar of a window.
class CommandBar
{
public:
    // The window's standard toolbar.
    static constexpr int kStandard = 9;

    virtual ~CommandBar() = default;
    virtual HResult Id(int& id) = 0;
    virtual HResult Controls(std::shared_ptr<CommandBarControls>& controls) = 0;
    virtual HResult SetVisible(bool visible) = 0;
};

// The bars of a window, indexes from 1; its one event, OnUpdate (dispatch
// id 1), fires when a bar changes.
class CommandBars : public EventSource
{
public:
    virtual HResult Count(int& count) = 0;
    virtual HResult Item(int index, std::shared_ptr<CommandBar>& bar) = 0;
};

}
