// Where a window may go: its own pages only; links elsewhere go to the opener or nowhere.
#include <string>

#include "base/log.hpp"
#include "gtk/page_window.hpp"
#include "plugins/opener.hpp"
#include "shell/page_bridge.hpp"

namespace vrix::gtk {

// A window shows only our pages. Links elsewhere follow the opener's rules (a primary click on a
// link meant for a new window, or with Control or Shift, for http, https, mailto and tel) and are
// otherwise dropped.
gboolean PageWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && (shell::is_own_page(uri, kPageScheme) || uri == "about:blank" || uri == "about:srcdoc")) {
    webkit_policy_decision_use(d);
    return TRUE;
  }
  webkit_policy_decision_ignore(d);
  bool click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
               webkit_navigation_action_get_mouse_button(action) == 1;
  guint mods = webkit_navigation_action_get_modifiers(action);
  bool wants_system = new_window || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  bool allowed = uri.starts_with("http:") || uri.starts_with("https:") || uri.starts_with("mailto:") || uri.starts_with("tel:");
  if (click && wants_system && allowed && !(mods & (GDK_MOD1_MASK | GDK_META_MASK))) {
    if (auto app = self->desktop_.app.lock())
      if (auto* opener = app->plugin<plugins::OpenerPlugin>())
        if (auto r = opener->open(uri); !r) log::warn(kTarget, "opening a link failed: {}", r.error());
  } else {
    log::info(kTarget, "window {} stays on its page; dropped navigation to {}", self->options_.label,
              shell::loggable_address(uri));
  }
  return TRUE;
}

}  // namespace vrix::gtk
