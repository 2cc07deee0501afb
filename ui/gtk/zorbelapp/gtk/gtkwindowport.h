#pragma once
#include "windowport.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

class MainFrame;

// The main window drawn with GTK: a top-level window of class "Zorbel"
// holding the browser view (WebKitGTK). Window events become calls of the
// frame on the main loop. A rectangle's left and top are those of the window
// manager's frame (the toolkit's default gravity), its size the content's.
class GtkWindowPort : public WindowPort
{
public:
    // pageBase: the local pages' base address, the only origin shown inside.
    explicit GtkWindowPort(const std::string& pageBase);
    ~GtkWindowPort() override;
    GtkWindowPort(const GtkWindowPort&) = delete;
    GtkWindowPort& operator=(const GtkWindowPort&) = delete;

    // The frame that receives the window's events; set before the loop runs.
    void setFrame(MainFrame* frame) { _frame = frame; }
    // The main window, owner of modal pop-ups; null once destroyed.
    GtkWindow* window() const { return _window ? GTK_WINDOW(_window) : nullptr; }

    WindowRect workArea() override;
    bool isVisible() override;
    bool isMinimized() override;
    WindowRect normalRect() override;
    WindowBorders borders() override;
    void setNormalRect(const WindowRect& rect) override;
    void show() override;
    void hide() override;
    void restore() override;
    void bringToFront() override;
    void setResizable(bool resizable) override;
    void setMinimumSize(int width, int height) override;
    void setTitle(const std::string& title) override;
    void setIcon(int icon) override;
    void openInBrowser(const std::string& address) override;
    void createBrowser(const std::string& url) override;
    void reloadBrowser() override;
    void startTimer(int id, int64_t microseconds) override;
    void killTimer(int id) override;
    bool askOkCancel(const std::string& title, const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    void crashReport(const std::string& reason) override;
    void destroy() override;
    void endProcess(int code) override;

private:
    struct TimerTag
    {
        GtkWindowPort* port;
        int id;
    };
    static gboolean onTimerEnd(gpointer data);
    static gboolean onResizeAgain(gpointer self);
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean onMap(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onBordersKnown(gpointer self);
    // Reads the frame of a mapped window; its change reaches the frame
    // from the main loop.
    void readBorders();
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self);
    void applySize();
    bool ask(const std::string& title, const std::string& text, GtkButtonsType buttons, gint no);

    std::string _pageBase;
    MainFrame* _frame = nullptr;
    GtkWidget* _window = nullptr;
    GtkWidget* _view = nullptr;
    WindowRect _rect;
    int _minWidth = 0;
    int _minHeight = 0;
    bool _resizable = true;
    std::map<int, guint> _timers;
    guint _resizeAgain = 0;
    // Configure events left in which a window that just became resizable is
    // given its rectangle again, until it has it.
    int _sizeChecks = 0;
    // The frame as last read from a mapped window.
    WindowBorders _borders;
    guint _bordersKnown = 0;
};
