#pragma once
#include <gtk/gtk.h>

#include <string>

// A browser view for the pages: the navigation rule of GtkNavigation, and
// drawn without the graphics card, since on a display without one (a virtual
// or remote screen) a composited view is not painted again once its window
// changes size.
class GtkPageView
{
public:
    // A new floating view, for a container to own; pageBase as
    // GtkNavigation::follow takes it.
    static GtkWidget* create(const std::string& pageBase);
};
