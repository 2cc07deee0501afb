#pragma once
#include "log/tloggerptr.h"
#include "splashwindow.h"
#include "windowport.h"

#include <gtk/gtk.h>

// The splash drawn with GTK: the pages' picture in an undecorated window
// without a taskbar entry, centred over the frame (over the work area while
// the frame is hidden or minimised). Pure green (0, 255, 0) pixels are not
// drawn: they become transparent, and the window's shape and input shape
// leave them out, so the desktop shows through without a compositor. A
// click or Escape closes it; its time-out is kept, no timer runs on it.
class GtkSplashWindow : public SplashWindow
{
public:
    // frame: the main window's port; it outlives the splash.
    explicit GtkSplashWindow(WindowPort& frame);
    ~GtkSplashWindow() override;
    GtkSplashWindow(const GtkSplashWindow&) = delete;
    GtkSplashWindow& operator=(const GtkSplashWindow&) = delete;

    // picture: a file of the pages' folder.
    void open(const std::string& picture, int timeoutMs) override;
    void close(bool killTimer) override;
    bool isOpen() const override { return _window != nullptr; }

private:
    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean onButton(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self);
    void place(int width, int height);
    void shape();

    WindowPort& _frame;
    TLoggerPtr _logger;
    GtkWidget* _window = nullptr;
    GdkPixbuf* _picture = nullptr;
    int _timeoutMs = 0;
};
