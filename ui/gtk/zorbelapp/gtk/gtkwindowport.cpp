/*
 * Carries out the frame's requests on one GTK top-level window and passes window events, shortcuts
 * and timer ends back to the frame. The wanted rectangle, the minimum size and the resizable flag
 * are stored first and applied by one shared method, so their setters may come in different
 * orders, also before the browser view exists. Idle and timer callbacks hold a plain pointer to
 * this object, so their source ids are kept for the destructor to remove. Destroying the window
 * clears the window and view pointers but leaves the timers running.
 */
#include "gtkwindowport.h"

#include "app/tprogramsetup.h"
#include "gtkpageview.h"
#include "log/tfatalexception.h"
#include "log/tloggerptr.h"
#include "mainframe.h"
#include "traymenu.h"
#include "trayicon.h"

#include <algorithm>

#include <unistd.h>

GtkWindowPort::GtkWindowPort(const std::string& pageBase) : _pageBase(pageBase)
{
    _window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK owns a new top-level window itself; this adds a reference of our own, so the pointer
    // stays valid until destroy() or the destructor gives it up.
    g_object_ref_sink(_window);
    gtk_window_set_title(GTK_WINDOW(_window), "Zorbel");
    g_signal_connect(_window, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(_window, "key-press-event", G_CALLBACK(onKey), this);
    g_signal_connect(_window, "configure-event", G_CALLBACK(onConfigure), this);
    g_signal_connect(_window, "map-event", G_CALLBACK(onMap), this);
}

GtkWindowPort::~GtkWindowPort()
{
    // Removing a timer source also frees its tag, through the destroy function given in
    // startTimer().
    for (const auto& timer : _timers)
        g_source_remove(timer.second);
    if (_resizeAgain)
        g_source_remove(_resizeAgain);
    if (_bordersKnown)
        g_source_remove(_bordersKnown);
    if (_window)
        g_object_unref(_window);
}

WindowRect GtkWindowPort::workArea()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not name a primary monitor; the first one stands in, and with no monitor at
    // all the fixed 1024 x 768 area below is returned.
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 1024, 768};
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    return {area.x, area.y, area.x + area.width, area.y + area.height};
}

bool GtkWindowPort::isVisible()
{
    return _window && gtk_widget_get_visible(_window);
}

bool GtkWindowPort::isMinimized()
{
    // The GDK window exists only once the widget is realized; before that the window counts as not
    // minimised.
    GdkWindow* window = _window ? gtk_widget_get_window(_window) : nullptr;
    return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

WindowRect GtkWindowPort::normalRect()
{
    // After destroy() the rectangle last set is the answer.
    if (!_window)
        return _rect;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(_window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(_window), &width, &height);
    return {x, y, x + width, y + height};
}

WindowBorders GtkWindowPort::borders()
{
    return _borders;
}

void GtkWindowPort::readBorders()
{
    GdkWindow* window = _window ? gtk_widget_get_window(_window) : nullptr;
    // Without a mapped window there is no frame to measure, so the borders read earlier stay.
    if (!window || !gdk_window_is_visible(window))
        return;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(window, &frame);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    const int width = gdk_window_get_width(window);
    const int height = gdk_window_get_height(window);
    WindowBorders read;
    // Each border is the gap between the outer frame and the content. With a frame at x 100, 810
    // wide, and content at x 105, 800 wide, left is 5 and right is 100 + 810 - 105 - 800 = 5.
    // Negative gaps count as 0.
    read.left = std::max(0, x - frame.x);
    read.top = std::max(0, y - frame.y);
    read.right = std::max(0, frame.x + frame.width - x - width);
    read.bottom = std::max(0, frame.y + frame.height - y - height);
    // Configure events also come with every move, so unchanged borders must not reach the frame
    // again.
    if (read.left == _borders.left && read.top == _borders.top && read.right == _borders.right &&
        read.bottom == _borders.bottom)
        return;
    _borders = read;
    // At most one idle call is pending. Further changes before it runs need no second one, as it
    // passes no values and borders() returns the latest.
    if (!_bordersKnown)
        _bordersKnown = g_idle_add(onBordersKnown, this);
}

gboolean GtkWindowPort::onBordersKnown(gpointer self)
{
    GtkWindowPort* port = static_cast<GtkWindowPort*>(self);
    // Cleared before the frame is called: this source is ending, and a change read during the call
    // must be able to queue a new one.
    port->_bordersKnown = 0;
    if (port->_frame)
        port->_frame->onBordersChanged();
    return G_SOURCE_REMOVE;
}

gboolean GtkWindowPort::onMap(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<GtkWindowPort*>(self)->readBorders();
    return FALSE;
}

void GtkWindowPort::setNormalRect(const WindowRect& rect)
{
    // Stored even without a window, and also the target that onConfigure() compares the real size
    // with.
    _rect = rect;
    if (!_window)
        return;
    applySize();
    gtk_window_move(GTK_WINDOW(_window), rect.left, rect.top);
}

void GtkWindowPort::applySize()
{
    // A window without a sizing frame takes its content's size.
    if (_view) {
        // A resizable view asks only for the minimum, which lets the user shrink the window down
        // to it. A fixed window follows its content, so there the view must ask for the full size.
        if (_resizable)
            gtk_widget_set_size_request(_view, _minWidth, _minHeight);
        else
            gtk_widget_set_size_request(_view, _rect.width(), _rect.height());
    }
    // GTK takes only positive sizes here, so an empty rectangle leaves the window's size alone.
    if (_rect.width() > 0 && _rect.height() > 0) {
        // The default size counts for a window not yet shown, the resize for one already on
        // screen.
        gtk_window_set_default_size(GTK_WINDOW(_window), _rect.width(), _rect.height());
        gtk_window_resize(GTK_WINDOW(_window), _rect.width(), _rect.height());
    }
}

void GtkWindowPort::show()
{
    if (_window)
        gtk_widget_show_all(_window);
}

void GtkWindowPort::hide()
{
    if (_window)
        gtk_widget_hide(_window);
}

void GtkWindowPort::restore()
{
    if (_window)
        gtk_window_deiconify(GTK_WINDOW(_window));
}

void GtkWindowPort::bringToFront()
{
    if (_window)
        gtk_window_present(GTK_WINDOW(_window));
}

void GtkWindowPort::setResizable(bool resizable)
{
    _resizable = resizable;
    if (!_window)
        return;
    // Read before the flag is changed below, or the switch from fixed to resizable could not be
    // seen.
    const bool becomesResizable = resizable && !gtk_window_get_resizable(GTK_WINDOW(_window));
    gtk_window_set_resizable(GTK_WINDOW(_window), resizable);
    applySize();
    // A window that just became resizable may first be given its content's
    // size: the rectangle is asked for again once that is done.
    if (becomesResizable && !_resizeAgain)
        _resizeAgain = g_idle_add_full(G_PRIORITY_LOW, onResizeAgain, this, nullptr);
    // The window manager may also shrink it to its content's size later, on a
    // loaded machine after the idle call has run.
    if (becomesResizable)
        _sizeChecks = 5;
}

gboolean GtkWindowPort::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self)
{
    GtkWindowPort* port = static_cast<GtkWindowPort*>(self);
    port->readBorders();
    // The size is corrected only during the few checks armed by setResizable(); outside them the
    // user's own resizing stands.
    if (port->_sizeChecks <= 0 || !port->_resizable)
        return FALSE;
    // Example: with 800 x 600 wanted, an event with 300 x 200 takes the count from 5 to 4 and asks
    // for the size again. An event with 800 x 600 ends the checks at once. After five wrong sizes
    // the count is 0 and the window manager has its way.
    if (event->width == port->_rect.width() && event->height == port->_rect.height())
        port->_sizeChecks = 0;
    else if (--port->_sizeChecks >= 0)
        gtk_window_resize(GTK_WINDOW(port->_window), port->_rect.width(), port->_rect.height());
    // FALSE lets GTK's own handler run afterwards, which lays out the content for the new size.
    return FALSE;
}

gboolean GtkWindowPort::onResizeAgain(gpointer self)
{
    GtkWindowPort* port = static_cast<GtkWindowPort*>(self);
    port->_resizeAgain = 0;
    // The window may have been destroyed or made fixed again while the idle call waited.
    if (port->_window && port->_resizable)
        port->applySize();
    return G_SOURCE_REMOVE;
}

void GtkWindowPort::setMinimumSize(int width, int height)
{
    _minWidth = width;
    _minHeight = height;
    if (_window)
        applySize();
}

void GtkWindowPort::setIcon(int icon)
{
    const std::string name = TrayIcon::pictureName(icon);
    if (!_window || name.empty())
        return;
    GError* error = nullptr;
    if (!gtk_window_set_icon_from_file(GTK_WINDOW(_window), (TrayMenu::iconsFolder() + "/" + name + ".png").c_str(),
                                       &error)) {
        LOG4CXX_ERROR(getLogger("Zorbel.App"), "window picture not set: " << error->message);
        g_error_free(error);
    }
}

void GtkWindowPort::openInBrowser(const std::string& address)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        LOG4CXX_ERROR(getLogger("Zorbel.App"), "no default browser opened: " << error->message);
        g_error_free(error);
    }
}

void GtkWindowPort::setTitle(const std::string& title)
{
    if (_window)
        gtk_window_set_title(GTK_WINDOW(_window), title.c_str());
}

void GtkWindowPort::createBrowser(const std::string& url)
{
    // There is one view per window: a second call neither replaces it nor loads the new address.
    if (!_window || _view)
        return;
    _view = GtkPageView::create(_pageBase);
    gtk_container_add(GTK_CONTAINER(_window), _view);
    // Sizes set earlier could not reach a view that did not exist yet, so they are applied now.
    applySize();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(_view), url.c_str());
}

void GtkWindowPort::reloadBrowser()
{
    if (_view)
        webkit_web_view_reload(WEBKIT_WEB_VIEW(_view));
}

gboolean GtkWindowPort::onTimerEnd(gpointer data)
{
    TimerTag* tag = static_cast<TimerTag*>(data);
    GtkWindowPort* port = tag->port;
    const int id = tag->id;
    // Forgotten before the frame is told, as onTimer() may start the same id again. A later erase
    // would drop the new timer's entry, and killTimer() would try to remove the source that is
    // just ending.
    port->_timers.erase(id);
    if (port->_frame)
        port->_frame->onTimer(id);
    return G_SOURCE_REMOVE;
}

void GtkWindowPort::startTimer(int id, int64_t microseconds)
{
    // An id has at most one timer; starting it again replaces the pending one.
    killTimer(id);
    // Rounded up so that a timer does not end early: 1500 microseconds give 2499 / 1000 = 2 ms,
    // 1000 give exactly 1. Zero and negative times become 1 ms.
    const guint ms = static_cast<guint>(microseconds <= 0 ? 1 : (microseconds + 999) / 1000);
    TimerTag* tag = new TimerTag{this, id};
    _timers[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, onTimerEnd, tag,
                                     [](gpointer data) { delete static_cast<TimerTag*>(data); });
}

void GtkWindowPort::killTimer(int id)
{
    const auto timer = _timers.find(id);
    if (timer == _timers.end())
        return;
    g_source_remove(timer->second);
    _timers.erase(timer);
}

bool GtkWindowPort::ask(const std::string& title, const std::string& text, GtkButtonsType buttons, gint no)
{
    // The text goes in through "%s", so percent signs in it are not taken for format codes.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The refusing button is the default, so a hasty Enter declines.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), no);
    // This runs a nested main loop: timers and other sources go on firing, and may call the frame,
    // before the answer is there.
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Closing the dialog gives yet another response, which counts as a refusal.
    return answer == GTK_RESPONSE_OK || answer == GTK_RESPONSE_YES;
}

bool GtkWindowPort::askOkCancel(const std::string& title, const std::string& text)
{
    return ask(title, text, GTK_BUTTONS_OK_CANCEL, GTK_RESPONSE_CANCEL);
}

bool GtkWindowPort::askYesNo(const std::string& title, const std::string& text)
{
    return ask(title, text, GTK_BUTTONS_YES_NO, GTK_RESPONSE_NO);
}

void GtkWindowPort::crashReport(const std::string& reason)
{
    TExceptionInfo info;
    // Only a pointer into the caller's string, which stays alive throughout this call.
    info.what = reason.c_str();
    handleFatalException(&info);
    // The hook ends the process; without one, so does this.
    endProcess(0);
}

void GtkWindowPort::destroy()
{
    if (!_window)
        return;
    // The main loop goes on: the exit command still waits on a timer.
    gtk_widget_destroy(_window);
    // Destroying dropped GTK's reference; this gives up the one taken in the constructor.
    g_object_unref(_window);
    _window = nullptr;
    // The view was destroyed along with its container, and null keeps reloadBrowser() off it.
    _view = nullptr;
}

void GtkWindowPort::endProcess(int code)
{
    // _exit skips exit handlers and static destructors, so the logs have to be flushed by hand
    // first.
    TProgramSetup::flushLogs();
    ::_exit(code);
}

gboolean GtkWindowPort::onDelete(GtkWidget*, GdkEvent*, gpointer self)
{
    GtkWindowPort* port = static_cast<GtkWindowPort*>(self);
    if (port->_frame)
        port->_frame->onClose();
    // TRUE stops GTK's default, which would destroy the window; what closing means is left to the
    // frame.
    return TRUE;
}

gboolean GtkWindowPort::onKey(GtkWidget*, GdkEventKey* event, gpointer self)
{
    GtkWindowPort* port = static_cast<GtkWindowPort*>(self);
    // The mask leaves out Caps Lock and Num Lock, so neither blocks a shortcut. Shift stays in:
    // Ctrl+Shift+L is not equal to Ctrl alone and passes on to the page.
    const GdkModifierType modifiers = gtk_accelerator_get_default_mod_mask();
    if (!port->_frame || (event->state & modifiers) != GDK_CONTROL_MASK)
        return FALSE;
    // With Caps Lock on the key arrives as a capital letter, hence the lowering.
    switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_l:
        port->_frame->onCommand(MainFrame::KeyL);
        return TRUE;
    case GDK_KEY_o:
        port->_frame->onCommand(MainFrame::KeyO);
        return TRUE;
    case GDK_KEY_g:
        port->_frame->onCommand(MainFrame::KeyG);
        return TRUE;
    default:
        return FALSE;
    }
}
