// The smallest WebKitGTK program that shows the same page: one window of the size it is given, in the
// shell of minimal_shell.hpp. The baseline of the start-up benchmark.
#include <cstdlib>
#include <string>

#include "minimal_shell.hpp"
#include "probe.hpp"

namespace {

long long painted = 0;
std::string window_size = "null";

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
  const int width = argc == 4 ? std::atoi(argv[2]) : 1200;
  const int height = argc == 4 ? std::atoi(argv[3]) : 800;
  if (width <= 0 || height <= 0) return 2;
  gtk_init(&argc, &argv);
  GtkWidget* window = nullptr;
  GtkWidget* view = vrix::bench::minimal_view_window(vrix::bench::minimal_context(argv[1]), width, height, &window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vrix://localhost/index.html");
  gtk_main();
  return 1;
}
