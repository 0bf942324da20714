/*
 * Brings up GTK, runs its main loop and carries out what concerns the program as a whole, with the
 * state kept in `Impl`. `run` sets up the main thread, the web context and the icon, hands control
 * to `on_ready`, loops until `quit`, then closes the windows. Policy, icon, hide and show send
 * themselves to the main thread when called from another. Evaluation, snapshots and load waits
 * look a window up by its label and answer through a callback.
 */
#include "gtk/gtk_desktop.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "gtk/gtk_file_dialog.hpp"
#include "gtk/page_window.hpp"

namespace vrix::gtk {

namespace {

// The message of a GLib error (freed here), or `otherwise` when there is none.
std::string take_error(GError* error, const char* otherwise) {
  // Copied before the error is freed, since the message belongs to it.
  std::string text = error ? error->message : otherwise;
  if (error) g_error_free(error);
  return text;
}

// The picture of a PNG file as X gets it (64 x 64), or the loader's text.
Result<GdkPixbuf*> icon_pixbuf(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  if (!loader) return fail("the PNG loader is not available");
  bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) && gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return fail(take_error(error, "the icon cannot be read"));
  }
  GdkPixbuf* read = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns `read`, so scaling has to come before the loader is released; the scaled copy
  // belongs to the caller. Proportions are not kept: a 128 x 32 picture comes out as 64 x 64.
  GdkPixbuf* out = read ? gdk_pixbuf_scale_simple(read, 64, 64, GDK_INTERP_BILINEAR) : nullptr;
  g_object_unref(loader);
  if (!out) return fail("the icon cannot be read");
  return out;
}

}  // namespace

// ---- the desktop ---------------------------------------------------------------------------------

Desktop::Desktop(DesktopOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

// Defined here because `Impl` is incomplete in the header, where the `unique_ptr` could not delete
// it.
Desktop::~Desktop() = default;

void Desktop::attach(const std::shared_ptr<shell::Application>& app) {
  // Held weakly, so the desktop does not keep the application alive.
  impl_->app = app;
  app->services().manage<shell::FileDialog>(make_file_dialog());
}

async::MainThread& Desktop::main_thread() { return impl_->main; }
shell::WindowBackend& Desktop::windows() { return impl_->backend; }
std::shared_ptr<shell::EventSink> Desktop::event_sink() { return impl_->sink; }

// Returns 1 without calling `on_ready` when GTK cannot be initialised; otherwise the code last
// given to `quit`, or 0 if there was none.
int Desktop::run(std::function<void()> on_ready) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "vrix: cannot open the display (is DISPLAY set?)\n");
    impl_->main.end();
    return 1;
  }
  // From here `is_current` holds on this thread, so calls made in `on_ready` run directly instead
  // of being sent to a loop that is not turning yet.
  impl_->main.start();
  impl_->window_thread.bind();
  impl_->init_context();
  if (!impl_->options.icon_png.empty()) {
    if (auto icon = icon_pixbuf(impl_->options.icon_png)) impl_->icon = *icon;
    else log::warn(kTarget, "the program's icon cannot be read: {}", icon.error());
  }
  if (on_ready) on_ready();
  // A start that failed in `on_ready` has asked to quit before there was a loop to leave.
  if (!impl_->quit_requested) gtk_main();
  // Ended before the windows close, so work still queued is dropped rather than run against
  // windows being torn down.
  impl_->main.end();
  impl_->window_thread.unbind();
  // Drop the windows while GTK still runs.
  for (auto& w : impl_->backend.all()) (void)w->close();
  return impl_->exit_code;
}

void Desktop::quit(int code) {
  impl_->exit_code = code;
  impl_->quit_requested = true;
  // Outside a loop there is nothing to leave; `run` then sees `quit_requested` and skips
  // `gtk_main`.
  if (gtk_main_level() > 0) gtk_main_quit();
}

Result<void> Desktop::set_activation_policy(shell::ActivationPolicy policy) {
  if (!impl_->main.is_current()) return impl_->main.call([this, policy] { return set_activation_policy(policy); });
  // Stored first, so the policy is kept even when there is no window "main" to apply it to.
  impl_->policy = policy;
  if (auto main = std::dynamic_pointer_cast<PageWindow>(impl_->backend.find("main"))) main->apply_listing();
  return {};
}

shell::ActivationPolicy Desktop::activation_policy() const { return impl_->policy; }


Result<void> Desktop::set_application_icon(std::optional<std::span<const std::uint8_t>> png) {
  if (!impl_->main.is_current())
    return impl_->main.call([this, png] { return set_application_icon(png); });
  GdkPixbuf* icon = nullptr;
  // No value brings back the program's own icon; a value without bytes leaves `icon` null, and the
  // windows are given null.
  std::span<const std::uint8_t> bytes = png ? *png : std::span<const std::uint8_t>(impl_->options.icon_png);
  if (!bytes.empty()) {
    // Bytes that cannot be read return here, before the current icon is released, so the old one
    // stays in use.
    auto read = VRIX_TRY(icon_pixbuf(bytes));
    icon = read;
  }
  if (impl_->icon) g_object_unref(impl_->icon);
  impl_->icon = icon;
  for (auto& w : impl_->backend.all()) w->apply_icon(icon);
  return {};
}

Result<void> Desktop::hide_application() {
  if (!impl_->main.is_current()) return impl_->main.call([this] { return hide_application(); });
  for (auto& w : impl_->backend.all()) {
    // Windows already hidden are not added to the list, so one that was hidden by itself is not
    // brought up by `show_application`.
    if (!w->is_visible()) continue;
    if (auto r = w->hide(); !r) continue;  // a window going away is no longer ours to show
    auto& hidden = impl_->hidden_by_app;
    // A label may still be listed when its window was shown singly after an earlier hide; the
    // search keeps it from being listed twice.
    if (std::find(hidden.begin(), hidden.end(), w->label()) == hidden.end()) hidden.push_back(w->label());
  }
  return {};
}

Result<void> Desktop::show_application() {
  if (!impl_->main.is_current()) return impl_->main.call([this] { return show_application(); });
  // Empties the list as it takes it, so a second call has nothing to show. Labels that no longer
  // name a window are skipped.
  for (const auto& label : std::exchange(impl_->hidden_by_app, {}))
    if (auto w = impl_->backend.find(label)) (void)w->show();
  return {};
}

void Desktop::evaluate(const std::string& label, const std::string& body, std::function<void(Result<std::string>)> done) {
  auto w = std::dynamic_pointer_cast<PageWindow>(impl_->backend.find(label));
  if (!w || !w->view()) return done(fail(fmt::format("window {} not found", label)));
  using Done = std::function<void(Result<std::string>)>;
  // The C callback gets a single plain pointer, so `done` moves to the heap; the `unique_ptr` in
  // the callback takes it back and frees it on every path.
  auto* boxed = new Done(std::move(done));
  webkit_web_view_call_async_javascript_function(
      w->view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> d(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!v) return (*d)(fail(take_error(error, "evaluation failed")));
        // Undefined has no JSON form, so a body that returns nothing answers "null".
        char* json = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
        std::string out = json ? json : "null";
        g_free(json);
        g_object_unref(v);
        (*d)(out);
      },
      boxed);
}

void Desktop::snapshot(const std::string& label, const std::string& png_path, std::function<void(Result<void>)> done) {
  auto w = std::dynamic_pointer_cast<PageWindow>(impl_->backend.find(label));
  if (!w || !w->view()) return done(fail(fmt::format("window {} not found", label)));
  // Carries the path and `done` past the return of `snapshot`, as the picture arrives later; the
  // callback frees it.
  struct Job {
    std::string path;
    std::function<void(Result<void>)> done;
  };
  webkit_web_view_get_snapshot(
      w->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        GError* error = nullptr;
        cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!s) return job->done(fail(take_error(error, "snapshot failed")));
        auto rc = cairo_surface_write_to_png(s, job->path.c_str());
        cairo_surface_destroy(s);
        if (rc != CAIRO_STATUS_SUCCESS) return job->done(fail(cairo_status_to_string(rc)));
        job->done({});
      },
      new Job{png_path, std::move(done)});
}

void Desktop::when_loaded(const std::string& label, std::function<void(Result<void>)> done) {
  auto w = std::dynamic_pointer_cast<PageWindow>(impl_->backend.find(label));
  if (!w || !w->view()) return done(fail(fmt::format("window {} not found", label)));
  w->when_loaded(std::move(done));
}

}  // namespace vrix::gtk
