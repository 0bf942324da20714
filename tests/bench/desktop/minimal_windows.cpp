// The floor of a window's open -> first paint: the smallest WebKitGTK program (minimal_shell.hpp),
// already running with a first window on the page, opens one more window per route on the same page
// and measures from the instant before it builds the window to the window's first paint, as the
// program's windows are measured. The windows open one after the other.
//
//   minimal_windows_probe DIST ROUTE:WIDTH:HEIGHT...   prints {"windows": {ROUTE: {"ms": …}, …}}
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "minimal_shell.hpp"
#include "probe.hpp"

namespace {

struct Wanted {
  std::string route;
  int width = 0, height = 0;
};

WebKitWebContext* context = nullptr;
std::vector<Wanted> wanted;
std::size_t next_window = 0;
long long opened_ms = 0;
std::string results;

void open_next();

void on_window_painted(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (!v || !jsc_value_is_array(v)) std::_Exit(1);
  JSCValue* at = jsc_value_object_get_property_at_index(v, 0);
  const double painted = jsc_value_to_double(at);
  g_object_unref(at);
  g_object_unref(v);
  if (!results.empty()) results += ",";
  results += "\"" + wanted[next_window].route + "\":{\"ms\":" + std::to_string(painted - static_cast<double>(opened_ms)) + "}";
  ++next_window;
  open_next();
}

void on_window_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(view, vrix::bench::kFirstPaintWallClock, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_window_painted, nullptr);
}

void open_next() {
  if (next_window == wanted.size()) {
    std::printf("{\"windows\":{%s}}\n", results.c_str());
    std::fflush(stdout);
    std::_Exit(0);
  }
  const Wanted& w = wanted[next_window];
  opened_ms = g_get_real_time() / 1000;
  GtkWidget* window = nullptr;
  GtkWidget* view = vrix::bench::minimal_view_window(context, w.width, w.height, &window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_window_load), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), ("vrix://localhost/index.html#/" + w.route).c_str());
}

void on_first_painted(GObject* view, GAsyncResult* result, gpointer) {
  if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) g_object_unref(v);
  open_next();
}

void on_first_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(view, vrix::bench::kFirstPaintWallClock, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_first_painted, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const auto c1 = a.find(':'), c2 = a.rfind(':');
    if (c1 == std::string::npos || c1 == c2) return 2;
    Wanted w{a.substr(0, c1), std::atoi(a.substr(c1 + 1, c2 - c1 - 1).c_str()), std::atoi(a.substr(c2 + 1).c_str())};
    if (w.route.empty() || w.width <= 0 || w.height <= 0) return 2;
    wanted.push_back(w);
  }
  const std::string dist = argv[1];
  gtk_init(&argc, &argv);
  context = vrix::bench::minimal_context(dist);
  GtkWidget* window = nullptr;
  GtkWidget* view = vrix::bench::minimal_view_window(context, 1200, 800, &window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_first_load), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vrix://localhost/index.html");
  gtk_main();
  return 1;
}
