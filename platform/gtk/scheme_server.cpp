// The page scheme: our pages, served from the embedded asset table, at one host only.
#include <fmt/format.h>

#include "base/log.hpp"
#include "gtk/gtk_desktop_internal.hpp"
#include "shell/assets.hpp"
#include "shell/content_security.hpp"
#include "shell/page_bridge.hpp"

namespace vrix::gtk {

// Answers one request of the page scheme from the asset table. Each path finishes the request
// once, either through refuse or with the full response at the end.
void Desktop::Impl::serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  auto app = self->app.lock();
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // WebKit does not take over the error, so it is freed here.
  auto refuse = [&](const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  // Our pages live at one host only.
  if (!uri || !shell::is_own_page(uri, kPageScheme)) return refuse("not a page of this application");
  // Null when the application is gone or its assets are not an AssetTable; both are refused below.
  auto* table = app ? dynamic_cast<const shell::AssetTable*>(app->config().assets.get()) : nullptr;
  if (!table) return refuse("the front end is not embedded in this build");
  auto served = table->serve(path ? path : "/");
  if (!served) {
    log::error(kTarget, "serving {} failed: {}", path ? path : "/", served.error());
    return refuse(served.error().text);
  }
  // GBytes only borrows the memory, so the string lives on the heap and is deleted when the last
  // reference to the bytes goes, which may be after this function returns. Only the bytes are
  // moved out; the type and hashes in served are still read below.
  auto* bytes = new std::string(std::move(served->bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  // A cached copy has to be checked again before it is used.
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // Only documents carry the policy. It is built from the hashes that came with this very page and
  // the configured connect origins.
  if (served->content_type.starts_with("text/html"))
    soup_message_headers_append(
        headers, "Content-Security-Policy",
        shell::content_security_policy(served->script_hashes, served->style_hashes, self->options.connect_origins).c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", fmt::format("{}://localhost", kPageScheme).c_str());
  // The response takes ownership of the headers, so they are not released below with the other
  // objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

}  // namespace vrix::gtk
