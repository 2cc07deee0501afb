#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

// The pages' navigation rule on a browser view (NavigationPolicy): the local
// pages load in the view itself, also those asked for in a new window; other
// http and https addresses go to the default browser; the rest nowhere.
class GtkNavigation
{
public:
    // pageBase: the local pages' base address, the only origin shown inside.
    static void follow(WebKitWebView* view, const std::string& pageBase);

private:
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer pageBase);
};
