#pragma once
#include <cstdint>
#include <string>

struct WindowRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const WindowRect& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

// The widths of the frame a window manager draws around a window's content.
struct WindowBorders
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// All the main frame's logic needs of its window, the screen and the main
// loop. One implementation draws with the toolkit; the logic's tests record.
// Every call is made on the main thread.
class WindowPort
{
public:
    virtual ~WindowPort() = default;

    virtual WindowRect workArea() = 0;
    virtual bool isVisible() = 0;
    virtual bool isMinimized() = 0;
    // The window's rectangle when it is neither minimised nor maximised: the
    // top-left corner of its frame, the size of its content.
    virtual WindowRect normalRect() = 0;
    // The frame around the content; all zero until the window manager has
    // framed the window once.
    virtual WindowBorders borders() = 0;
    virtual void setNormalRect(const WindowRect& rect) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void restore() = 0;
    // To the top, with the input focus.
    virtual void bringToFront() = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void setMinimumSize(int width, int height) = 0;
    virtual void setTitle(const std::string& title) = 0;

    // The window's own picture (a tray picture's number).
    virtual void setIcon(int icon) = 0;
    // The address in the user's default browser, through the desktop's
    // handler of its scheme; never through a shell.
    virtual void openInBrowser(const std::string& address) = 0;

    // The browser view, made once with its first page.
    virtual void createBrowser(const std::string& url) = 0;
    virtual void reloadBrowser() = 0;

    // One-shot timers; their end comes back as MainFrame::onTimer.
    virtual void startTimer(int id, int64_t microseconds) = 0;
    virtual void killTimer(int id) = 0;

    // A question with OK and Cancel (Cancel the default); true for OK.
    virtual bool askOkCancel(const std::string& title, const std::string& text) = 0;
    // A question with Yes and No (No the default); true for Yes.
    virtual bool askYesNo(const std::string& title, const std::string& text) = 0;
    // Ends the process through the fatal-error path (the crash writer).
    virtual void crashReport(const std::string& reason) = 0;

    // The window goes; the main loop ends.
    virtual void destroy() = 0;
    // Ends the process at once with the code, the logs written.
    virtual void endProcess(int code) = 0;
};
