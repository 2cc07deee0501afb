/*
 * Creates a WebKit view without hardware acceleration and attaches the navigation rule before
 * returning it, so the first load already passes through the rule.
 */
#include "gtkpageview.h"

#include "gtknavigation.h"

#include <webkit2/webkit2.h>

GtkWidget* GtkPageView::create(const std::string& pageBase)
{
    GtkWidget* view = webkit_web_view_new();
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkNavigation::follow(WEBKIT_WEB_VIEW(view), pageBase);
    return view;
}
