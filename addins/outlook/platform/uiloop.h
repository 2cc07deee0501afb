#pragma once
#include <functional>

namespace wexmar {

// The mail client's user-interface thread as the add-in sees it: hidden
// windows of that thread and the messages posted to them, which its message
// loop runs one after the other on that thread. The loop outlives every
// window made on it.
class UiLoop
{
public:
    using Message = std::function<void()>;

    virtual ~UiLoop() = default;

    // A new hidden window; 0 when none can be made.
    virtual int createWindow() = 0;
    // Messages still queued for the window are dropped with it.
    virtual bool destroyWindow(int window) = 0;
    // May be called from any thread; false when the window does not exist.
    virtual bool postMessage(int window, Message message) = 0;
};

}
