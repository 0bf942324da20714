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

// What a page may ask of the desktop: the microphone (and the names of the input devices, for the
// choice of one), for our own pages only and only while the user's microphone request stands
// granted. Cameras, screens, locations, notifications and the rest are refused.
gboolean PageWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const bool own = uri && shell::is_own_page(uri, kPageScheme);
  const auto& allowed = self->desktop_.options.page_microphone_allowed;
  bool grant = false;
  if (own && allowed && allowed()) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      grant = webkit_user_media_permission_is_for_audio_device(media) && !webkit_user_media_permission_is_for_video_device(media) &&
              !webkit_user_media_permission_is_for_display_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      grant = true;
    }
  }
  if (grant) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
    log::info(kTarget, "window {}: a page's permission request was refused", self->options_.label);
  }
  return TRUE;
}

}  // namespace vrix::gtk
