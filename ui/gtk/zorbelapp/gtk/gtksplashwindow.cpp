/*
 * Loads a picture, makes its green pixels transparent and shows it in a borderless window cut to
 * the remaining outline. Opening goes through loading, window set-up, placing, realizing, shaping
 * and showing, and the later steps use what the earlier ones left in the shared window and pixbuf.
 * Both are released together, so while the window exists the draw handler has a picture to paint.
 * A click, Escape and the destructor all end in the same close, which does nothing once the window
 * is gone.
 */
#include "gtksplashwindow.h"

#include "common/twebfolder.h"

#include <algorithm>

GtkSplashWindow::GtkSplashWindow(WindowPort& frame) : _frame(frame), _logger(getLogger("Zorbel.App"))
{
}

GtkSplashWindow::~GtkSplashWindow()
{
    close(true);
}

void GtkSplashWindow::open(const std::string& picture, int timeoutMs)
{
    // While a splash is up, a second call changes nothing: neither the picture nor the kept
    // time-out.
    if (_window)
        return;
    _timeoutMs = timeoutMs;
    GError* error = nullptr;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file((TWebFolder::path() + "/" + picture).c_str(), &error);
    if (!loaded) {
        LOG4CXX_ERROR(_logger, "Failed to load splash picture " << picture << ": " << (error ? error->message : ""));
        g_clear_error(&error);
        return;
    }
    // Pure green becomes transparent.
    _picture = gdk_pixbuf_add_alpha(loaded, TRUE, 0, 255, 0);
    // Adding the alpha channel made a new pixbuf, so the loaded one can go.
    g_object_unref(loaded);

    _window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(_window), "zorbel-splash", "ZorbelSplash");
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_title(GTK_WINDOW(_window), "Zorbel");
    gtk_window_set_type_hint(GTK_WINDOW(_window), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_decorated(GTK_WINDOW(_window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(_window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(_window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(_window), FALSE);
    gtk_widget_set_app_paintable(_window, TRUE);
    const int width = gdk_pixbuf_get_width(_picture);
    const int height = gdk_pixbuf_get_height(_picture);
    gtk_widget_set_size_request(_window, width, height);
    gtk_widget_add_events(_window, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(_window, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(_window, "button-press-event", G_CALLBACK(onButton), this);
    g_signal_connect(_window, "key-press-event", G_CALLBACK(onKey), this);
    place(width, height);
    // Realizing creates the native window without mapping it, so the shape is applied before
    // anything is on screen and no full rectangle flashes up first.
    gtk_widget_realize(_window);
    shape();
    gtk_widget_show(_window);
    LOG4CXX_INFO(_logger, "splash: open " << picture << " (time-out " << _timeoutMs << " ms)");
}

void GtkSplashWindow::place(int width, int height)
{
    const WindowRect area = _frame.workArea();
    const WindowRect over = _frame.isVisible() && !_frame.isMinimized() ? _frame.normalRect() : area;
    // Centring: over a frame from 100 to 900, a picture 400 wide starts at 100 + (800 - 400) / 2 =
    // 300.
    int x = over.left + (over.width() - width) / 2;
    int y = over.top + (over.height() - height) / 2;
    // The outer max wins, so a picture larger than the work area keeps its left and top edges
    // visible. With an area from 0 to 1024, a width of 1200 gives min(x, -176), then 0.
    x = std::max(area.left, std::min(x, area.right - width));
    y = std::max(area.top, std::min(y, area.bottom - height));
    gtk_window_move(GTK_WINDOW(_window), x, y);
}

void GtkSplashWindow::shape()
{
    // Scale 1 maps one picture pixel to one window unit, matching the size request made in open().
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(_picture, 1, nullptr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(surface);
    gtk_widget_shape_combine_region(_window, region);
    gtk_widget_input_shape_combine_region(_window, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(surface);
}

void GtkSplashWindow::close(bool)
{
    if (!_window)
        return;
    // The window goes before the picture, as its draw handler paints from the pixbuf.
    gtk_widget_destroy(_window);
    _window = nullptr;
    g_object_unref(_picture);
    _picture = nullptr;
    LOG4CXX_INFO(_logger, "splash: closed");
}

gboolean GtkSplashWindow::onDraw(GtkWidget*, cairo_t* cr, gpointer self)
{
    GtkSplashWindow* splash = static_cast<GtkSplashWindow*>(self);
    // SOURCE replaces the window's pixels, alpha included; the default operator would blend the
    // transparent parts over what was there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    gdk_cairo_set_source_pixbuf(cr, splash->_picture, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

gboolean GtkSplashWindow::onButton(GtkWidget*, GdkEventButton*, gpointer self)
{
    static_cast<GtkSplashWindow*>(self)->close(true);
    return TRUE;
}

gboolean GtkSplashWindow::onKey(GtkWidget*, GdkEventKey* event, gpointer self)
{
    if (event->keyval != GDK_KEY_Escape)
        return FALSE;
    static_cast<GtkSplashWindow*>(self)->close(true);
    return TRUE;
}
