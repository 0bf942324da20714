// The smallest WebKitGTK program that shows the same page: one window, the page files read from the
// build output directory under the same scheme, a message handler that answers every call with the
// version, a window of the size it is given. The baseline of the start-up benchmark.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "probe.hpp"

namespace {

std::string dist;
long long painted = 0;
std::string window_size = "null";

void serve(WebKitURISchemeRequest* request, gpointer) {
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

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), R"({"ok":true,"value":"1.3.4"})");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_invoke_done(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  char* median = v ? jsc_value_to_json(v, 0) : nullptr;
  vrix::bench::print_result(painted, median ? median : "null", window_size);
  std::_Exit(median ? 0 : 1);
}

void on_painted(GObject* view, GAsyncResult* result, gpointer) {
  painted = vrix::bench::monotonic_us();
  if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    if (char* size = jsc_value_to_json(v, 0)) {
      window_size = size;
      g_free(size);
    }
    g_object_unref(v);
  }
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), vrix::bench::kInvokeMedian, -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_invoke_done, nullptr);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(view, vrix::bench::kFirstPaint, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_painted, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // The page folder, then the window's size in points: the program's first painted window's, so that
  // the two paint the same area.
  if (argc != 2 && argc != 4) return 2;
  dist = argv[1];
  const int width = argc == 4 ? std::atoi(argv[2]) : 1200;
  const int height = argc == 4 ? std::atoi(argv[3]) : 800;
  if (width <= 0 || height <= 0) return 2;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(webkit_website_data_manager_new_ephemeral());
  webkit_web_context_register_uri_scheme(context, "vrix", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "vrix");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "vrix");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::vrix", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vrix", nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vrix://localhost/index.html");
  gtk_main();
  return 1;
}
