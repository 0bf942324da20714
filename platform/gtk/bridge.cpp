// The bridge between the pages and the native commands: a script-message handler carries the
// commands in and their answers out; events reach the pages by script.
#include <memory>
#include <string>

#include "base/log.hpp"
#include "gtk/page_window.hpp"
#include "shell/page_bridge.hpp"

namespace vrix::gtk {

void Desktop::Impl::Sink::deliver(const shell::Event& event) noexcept {
  try {
    auto script = std::make_shared<std::string>(shell::page_event_script(event));
    auto target = event.target;
    main_.post([impl = impl_, script, target] {
      for (auto& w : impl->backend.all())
        if (!target || w->label() == *target) (void)w->eval(*script);
    });
  } catch (...) {
    // A delivery that cannot even be queued is dropped.
  }
}

// The bridge: one message in, one reply out. Only our own pages are served.
gboolean PageWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (!uri || !shell::is_own_page(uri, kPageScheme)) {
    log::warn(kTarget, "refused a bridge message from a page of another origin in window {}: {}", self->options_.label,
              uri ? std::string_view(uri).substr(0, 200) : "(none)");
    webkit_script_message_reply_return_error_message(reply, "the bridge serves only this application's pages");
    return TRUE;
  }
  auto app = self->desktop_.app.lock();
  if (!app || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, app ? "invalid bridge message" : "the application is gone");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message(text ? text : "");
  g_free(text);
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  // The answer may come from any thread, and after the window or the whole desktop has gone (a
  // command still running at the end): the reply and its context are our own references, completed
  // on the main thread, and the main loop is reached through a handle that outlives the desktop.
  auto finish = [main = self->desktop_.main.handle(), reply, js](std::string envelope) {
    auto complete = [reply, js, envelope = std::move(envelope)] {
      JSCValue* v = jsc_value_new_string(js, envelope.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    if (main.is_current()) complete();
    else if (!main.post(complete)) {
      // The loop has ended: nobody will read the reply (and JavaScript objects may be released on
      // the main thread only).
    }
  };
  shell::receive_page_message(app, self->options_.label, message, finish);
  return TRUE;
}

}  // namespace vrix::gtk
