/*
 * Decides for each navigation of a WebKit view whether it loads in the view, goes to the default
 * browser or is dropped. follow() connects the handler together with a copy of the page base, and
 * onDecidePolicy() passes that copy and the requested address to NavigationPolicy.
 */
#include "gtknavigation.h"

#include "log/tloggerptr.h"
#include "log/tlogtext.h"
#include "navigationpolicy.h"

void GtkNavigation::follow(WebKitWebView* view, const std::string& pageBase)
{
    // The copy belongs to the signal connection: GLib runs the lambda to delete it when the
    // handler goes, at the latest with the view.
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(onDecidePolicy), new std::string(pageBase),
                          [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
}

gboolean GtkNavigation::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer pageBase)
{
    // FALSE leaves other decisions, such as those on responses, to WebKit; they are not of the
    // type cast to below.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";
    static const TLoggerPtr logger = getLogger("Zorbel.App");
    switch (NavigationPolicy::decide(address, *static_cast<std::string*>(pageBase))) {
    case NavigationPolicy::Inside:
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            webkit_policy_decision_use(decision);
        } else {
            // A new window of the pages opens in this view.
            webkit_policy_decision_ignore(decision);
            webkit_web_view_load_uri(view, address.c_str());
        }
        return TRUE;
    case NavigationPolicy::DefaultBrowser:
        LOG4CXX_INFO(logger, "to the default browser: " << TLogText::loggable(address));
        webkit_policy_decision_ignore(decision);
        g_app_info_launch_default_for_uri(address.c_str(), nullptr, nullptr);
        return TRUE;
    default:
        LOG4CXX_WARN(logger, "navigation refused: " << TLogText::loggable(address));
        // TRUE alone only ends the signal; ignoring the decision is what stops the load.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}
