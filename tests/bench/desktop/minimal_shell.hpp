#pragma once
// The smallest WebKitGTK shell for the built pages, shared by the baselines of the start-up and
// window benchmarks: the page files read from the build output directory under the program's
// scheme, and a message handler that answers every call with the version.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vrix::bench {

inline std::string& page_folder() {
  static std::string dist;
  return dist;
}

inline void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const std::string& dist = page_folder();
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/" || path.find("..") != std::string::npos) path = "/index.html";
  std::ifstream in(dist + path, std::ios::binary);
  if (!in) in.open(dist + "/index.html", std::ios::binary), path = "/index.html";
  std::ostringstream s;
  s << in.rdbuf();
  auto* body = new std::string(s.str());
  GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr);
  g_object_set_data_full(G_OBJECT(stream), "body", body, [](gpointer p) { delete static_cast<std::string*>(p); });
  const char* type = path.ends_with(".js") ? "text/javascript" : path.ends_with(".css") ? "text/css" : path.ends_with(".html") ? "text/html" : "application/octet-stream";
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body->size()), type);
  g_object_unref(stream);
}

inline gboolean answer_version(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), R"({"ok":true,"value":"1.3.4"})");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// A web context serving `dist` under the program's scheme.
inline WebKitWebContext* minimal_context(const std::string& dist) {
  page_folder() = dist;
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(webkit_website_data_manager_new_ephemeral());
  webkit_web_context_register_uri_scheme(context, "vrix", serve_page_file, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "vrix");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "vrix");
  return context;
}

// A window of `width` x `height` points holding a web view of `context` with the answering bridge.
inline GtkWidget* minimal_view_window(WebKitWebContext* context, int width, int height, GtkWidget** window_out = nullptr) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::vrix", G_CALLBACK(answer_version), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vrix", nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (window_out) *window_out = window;
  return view;
}

}  // namespace vrix::bench
