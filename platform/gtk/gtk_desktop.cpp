#include "gtk/gtk_desktop.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "gtk/gtk_file_dialog.hpp"
#include "plugins/opener.hpp"
#include "shell/assets.hpp"
#include "shell/content_security.hpp"
#include "shell/page_bridge.hpp"

namespace vrix::gtk {

namespace {

constexpr const char* kTarget = "app_lib::gtk";
constexpr const char* kHandlerName = "vrix";

// Native property keys the window understands (the values the overlay appearance sets).
constexpr const char* kOpaque = "opaque";
constexpr const char* kBackground = "background_color";
constexpr const char* kStyleMask = "style_mask";
constexpr const char* kCollection = "collection_behavior";
constexpr const char* kLevel = "window_level";
constexpr int kNonActivatingPanel = 128;
constexpr int kCanJoinAllSpaces = 1;

template <class F>
gboolean run_boxed(gpointer data) {
  (*static_cast<F*>(data))();
  return G_SOURCE_REMOVE;
}
template <class F>
void delete_boxed(gpointer data) {
  delete static_cast<F*>(data);
}

class GtkMainThread final : public shell::MainThread {
  struct State : std::enable_shared_from_this<State> {
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    std::atomic<std::thread::id> thread;

    // Work still queued when the loop ends is dropped, not run against a desktop that is going.
    bool post(std::function<void()> f) {
      if (ended.load()) return false;
      using F = std::function<void()>;
      auto guarded = [state = shared_from_this(), f = std::move(f)] {
        if (!state->ended.load()) f();
      };
      g_idle_add_full(G_PRIORITY_DEFAULT, &run_boxed<F>, new F(std::move(guarded)), &delete_boxed<F>);
      return true;
    }
    bool is_current() const { return running.load() && std::this_thread::get_id() == thread.load(); }
  };

 public:
  ~GtkMainThread() override { end(); }

  bool post(std::function<void()> f) override { return state_->post(std::move(f)); }
  bool is_current() const override { return state_->is_current(); }

  void start() {
    state_->thread = std::this_thread::get_id();
    state_->running = true;
  }
  void end() {
    state_->ended = true;
    state_->running = false;
  }

  // The way onto the main loop for work that may finish after the desktop is gone (a command's
  // answer to a page, an event): it refuses once the loop has ended or the desktop was destroyed,
  // instead of reaching into the destroyed desktop.
  class Handle {
   public:
    bool post(std::function<void()> f) const { return state_->post(std::move(f)); }
    bool is_current() const { return state_->is_current(); }

   private:
    friend class GtkMainThread;
    explicit Handle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };
  Handle handle() const { return Handle(state_); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The message of a GLib error (freed here), or `otherwise` when there is none.
std::string take_error(GError* error, const char* otherwise) {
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
  GdkPixbuf* out = read ? gdk_pixbuf_scale_simple(read, 64, 64, GDK_INTERP_BILINEAR) : nullptr;
  g_object_unref(loader);
  if (!out) return fail("the icon cannot be read");
  return out;
}


std::string scheme_url(const std::string& page) {
  std::string_view p = page;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  return fmt::format("{}://localhost/{}", kPageScheme, p);
}

}  // namespace

class PageWindow;

struct Desktop::Impl {
  DesktopOptions options;
  GtkMainThread main;
  std::weak_ptr<shell::Application> app;
  WebKitWebContext* context = nullptr;
  int exit_code = 0;
  bool gtk_ready = false;
  // Main thread only.
  shell::ActivationPolicy policy = shell::ActivationPolicy::regular;
  GdkPixbuf* icon = nullptr;  // every window's, owned
  std::vector<std::string> hidden_by_app;  // labels the application hide unmapped, in order

  ~Impl() {
    if (icon) g_object_unref(icon);
  }

  class Backend final : public shell::WindowBackend {
   public:
    explicit Backend(Impl& impl) : impl_(impl) {}
    Result<std::shared_ptr<shell::Window>> create(const shell::WindowOptions& options) override;
    std::shared_ptr<shell::Window> find(const std::string& label) const override;
    std::vector<std::string> labels() const override;
    void forget(const std::string& label, const shell::Window* w);
    std::vector<std::shared_ptr<PageWindow>> all() const;

   private:
    Impl& impl_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<PageWindow>> windows_;
  } backend{*this};

  // Held by the application, which may outlive the desktop: it reaches the desktop only through
  // the main loop, and only while that loop runs.
  class Sink final : public shell::EventSink {
   public:
    explicit Sink(Impl& impl) : impl_(&impl), main_(impl.main.handle()) {}
    void deliver(const shell::Event& event) noexcept override;

   private:
    Impl* impl_;
    GtkMainThread::Handle main_;
  };
  std::shared_ptr<Sink> sink = std::make_shared<Sink>(*this);

  void init_context();
  void trust_certificate(const DesktopOptions::TrustedCertificate& trusted);
  static void serve_request(WebKitURISchemeRequest* request, gpointer self);
};

// One window: a GtkWindow holding a web view of the shared context.
class PageWindow final : public shell::Window, public std::enable_shared_from_this<PageWindow> {
 public:
  PageWindow(Desktop::Impl& desktop, shell::WindowOptions options) : desktop_(desktop), options_(std::move(options)) {}
  ~PageWindow() override {
    if (!load_outcome_ && !load_waiters_.empty())
      settle_load(fail(fmt::format("window {} closed before its page loaded", options_.label)));
    if (!window_) return;
    // Nothing of this object may run while the widgets go.
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (content_) g_signal_handlers_disconnect_by_data(content_, this);
    gtk_widget_destroy(window_);
  }

  void build();

  const std::string& label() const override { return options_.label; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> close() override;
  Result<void> center() override;
  Result<void> set_position(double x, double y) override;
  Result<void> set_size(double width, double height) override;
  Result<void> set_always_on_top(bool on) override;
  Result<void> set_ignore_cursor_events(bool ignore) override;
  Result<void> start_dragging() override;
  Result<void> set_physical_position(shell::PhysicalPosition position) override;
  Result<void> add_child(const std::shared_ptr<shell::Window>& child) override;
  Result<void> remove_child(const std::shared_ptr<shell::Window>& child) override;
  std::vector<std::string> children() const override;
  Result<double> scale_factor() const override;
  Result<shell::PhysicalSize> inner_size() const override;
  Result<shell::PhysicalSize> outer_size() const override;
  Result<shell::PhysicalPosition> outer_position() const override;
  Result<std::optional<shell::Monitor>> current_monitor() const override;
  Result<std::optional<shell::Monitor>> primary_monitor() const override;
  bool is_visible() const override { return window_ && gtk_widget_get_visible(window_); }
  bool is_focused() const override { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }
  Result<void> set_native_property(const std::string& key, json::Value value) override;
  std::optional<json::Value> native_property(const std::string& key) const override;
  Result<void> eval(const std::string& script) override;
  void on_event(std::function<void(const shell::WindowEvent&)> handler) override { handlers_.push_back(std::move(handler)); }

  WebKitWebView* view() const { return view_; }
  // Calls `f` with the outcome of the page's load once it is known (at once when it is): a page that
  // failed to load, or a window closed before its page loaded, answers with the reason, so that no
  // one waits for a page that will never come.
  void when_loaded(std::function<void(Result<void>)> f) {
    if (load_outcome_) f(*load_outcome_);
    else load_waiters_.push_back(std::move(f));
  }

 private:
  Result<void> alive() const {
    if (!window_) return fail(fmt::format("window {} is closed", options_.label));
    return {};
  }
  void emit(shell::WindowEventKind kind) {
    auto handlers = handlers_;
    for (auto& h : handlers) h(shell::WindowEvent{kind});
  }
  void make_see_through();
 public:
  // Task bar and pager entries from the panel style and, for "main", the activation policy.
  void apply_listing();
  void apply_icon(GdkPixbuf* icon) {
    if (window_) gtk_window_set_icon(GTK_WINDOW(window_), icon);
  }

 private:
  // Moves every child by the offset this window just moved (GDK's logical pixels, one scale for all).
  void carry_children(int dx, int dy);
  void apply_background(const json::Value& rgba);
  void apply_panel_style(int mask);

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  Desktop::Impl& desktop_;
  shell::WindowOptions options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::vector<std::function<void(const shell::WindowEvent&)>> handlers_;
  mutable std::mutex native_mutex_;
  std::map<std::string, json::Value> native_;
  int panel_mask_ = 0;
  int last_x_ = 0, last_y_ = 0, last_w_ = -1, last_h_ = -1;
  bool configured_ = false;  // a configure event has given the last position
  // Where our last move asked the window to go, until a configure event shows it there. The server's
  // position lags moves still in flight; carrying a docked child from that would drop the moves
  // before it, and the child would drift away from its parent during a fast drag.
  std::optional<std::pair<int, int>> pending_move_;
  void move_to(int x, int y);
  std::vector<std::weak_ptr<PageWindow>> children_;
  std::optional<Result<void>> load_outcome_;  // none while a load is under way
  std::optional<std::string> load_error_;     // why the load under way failed
  // The size last asked of the window while it was hidden: X reports it only once the server has
  // configured the window, and a centring until then must use it, not the old size.
  std::optional<std::pair<int, int>> hidden_size_;
  std::vector<std::function<void(Result<void>)>> load_waiters_;

  void settle_load(Result<void> outcome) {
    load_outcome_ = outcome;
    auto waiters = std::exchange(load_waiters_, {});
    for (auto& f : waiters) f(outcome);
  }
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
};

// ---- pages ---------------------------------------------------------------------------------------

void Desktop::Impl::serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  auto app = self->app.lock();
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto refuse = [&](const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  // Our pages live at one host only.
  if (!uri || !shell::is_own_page(uri, kPageScheme)) return refuse("not a page of this application");
  auto* table = app ? dynamic_cast<const shell::AssetTable*>(app->config().assets.get()) : nullptr;
  if (!table) return refuse("the front end is not embedded in this build");
  auto served = table->serve(path ? path : "/");
  if (!served) {
    log::error(kTarget, "serving {} failed: {}", path ? path : "/", served.error());
    return refuse(served.error());
  }
  auto* bytes = new std::string(std::move(served->bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  if (served->content_type.starts_with("text/html"))
    soup_message_headers_append(
        headers, "Content-Security-Policy",
        shell::content_security_policy(served->script_hashes, served->style_hashes, self->options.connect_origins).c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", fmt::format("{}://localhost", kPageScheme).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

void Desktop::Impl::init_context() {
  WebKitWebsiteDataManager* data = options.website_data_dir.empty()
                                       ? webkit_website_data_manager_new_ephemeral()
                                       : webkit_website_data_manager_new("base-data-directory", options.website_data_dir.c_str(),
                                                                         "base-cache-directory",
                                                                         options.website_cache_dir.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kPageScheme, &Impl::serve_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  if (options.trusted_certificate) trust_certificate(*options.trusted_certificate);
}

void Desktop::Impl::trust_certificate(const DesktopOptions::TrustedCertificate& trusted) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(trusted.pem_file.c_str(), &error);
  if (!certificate) {
    log::warn("app_lib::shell", "[shell] the development certificate {} cannot be read: {}", trusted.pem_file,
              error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return;
  }
  // For this host only: every other connection still needs a certificate the system trusts.
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, trusted.host.c_str());
  g_object_unref(certificate);
}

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

// ---- windows -------------------------------------------------------------------------------------

Result<std::shared_ptr<shell::Window>> Desktop::Impl::Backend::create(const shell::WindowOptions& options) {
  if (!impl_.main.is_current())
    return impl_.main.call([this, options] { return create(options); });
  if (!impl_.context) return fail("the desktop is not running");
  {
    std::lock_guard l(mutex_);
    if (windows_.count(options.label)) return fail(fmt::format("a window labelled {} already exists", options.label));
  }
  auto w = std::make_shared<PageWindow>(impl_, options);
  {
    std::lock_guard l(mutex_);
    windows_[options.label] = w;
  }
  w->build();
  return std::static_pointer_cast<shell::Window>(w);
}

std::shared_ptr<shell::Window> Desktop::Impl::Backend::find(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> Desktop::Impl::Backend::labels() const {
  std::lock_guard l(mutex_);
  std::vector<std::string> out;
  for (auto& [k, v] : windows_) out.push_back(k);
  return out;
}

std::vector<std::shared_ptr<PageWindow>> Desktop::Impl::Backend::all() const {
  std::lock_guard l(mutex_);
  std::vector<std::shared_ptr<PageWindow>> out;
  for (auto& [k, v] : windows_) out.push_back(v);
  return out;
}

void Desktop::Impl::Backend::forget(const std::string& label, const shell::Window* w) {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end() && it->second.get() == w) windows_.erase(it);
}

void PageWindow::build() {
  content_ = webkit_user_content_manager_new();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", desktop_.context, "user-content-manager",
                                       content_, nullptr));
  g_object_unref(content_);  // the view holds it

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (desktop_.options.page_console) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  if (!desktop_.options.page_script.empty()) {
    WebKitUserScript* s =
        webkit_user_script_new(desktop_.options.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, s);
    webkit_user_script_unref(s);
  }
  if (options_.initial_script) {
    WebKitUserScript* s =
        webkit_user_script_new(options_.initial_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, s);
    webkit_user_script_unref(s);
  }
  g_signal_connect(content_, "script-message-with-reply-received::vrix", G_CALLBACK(&PageWindow::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageWindow::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&PageWindow::on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&PageWindow::on_load_failed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, options_.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(options_.width), static_cast<int>(options_.height));
  gtk_window_set_resizable(win, options_.resizable);
  if (!options_.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(options_.width), static_cast<int>(options_.height));
  gtk_window_set_decorated(win, options_.decorations);
  gtk_window_set_keep_above(win, options_.always_on_top);
  apply_listing();
  if (desktop_.icon) gtk_window_set_icon(win, desktop_.icon);
  gtk_window_set_focus_on_map(win, options_.focus);
  if (options_.visible_on_all_workspaces) gtk_window_stick(win);
  if (options_.x && options_.y) gtk_window_move(win, static_cast<int>(*options_.x), static_cast<int>(*options_.y));
  else if (options_.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (options_.transparent) make_see_through();
  // Content protection has no Linux counterpart; the wish is kept for reading back.
  native_["content_protected"] = options_.content_protected;

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&PageWindow::on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&PageWindow::on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&PageWindow::on_configure), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&PageWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&PageWindow::on_destroy), this);

  webkit_web_view_load_uri(view_, scheme_url(options_.url).c_str());
  if (options_.visible) gtk_widget_show(window_);
}

void PageWindow::make_see_through() {
  GdkScreen* screen = gtk_widget_get_screen(window_);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
  gtk_widget_set_app_paintable(window_, TRUE);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
}

void PageWindow::apply_background(const json::Value& rgba) {
  if (!rgba.is_array() || rgba.size() != 4) return;
  GdkRGBA c{rgba[0].get<double>(), rgba[1].get<double>(), rgba[2].get<double>(), rgba[3].get<double>()};
  if (c.alpha < 1) make_see_through();
  webkit_web_view_set_background_color(view_, &c);
}

// The panel form on Linux: no title bar or border, out of the task bar and the pager.
void PageWindow::apply_panel_style(int mask) {
  panel_mask_ = mask;
  bool panel = (mask & kNonActivatingPanel) != 0;
  gtk_window_set_decorated(GTK_WINDOW(window_), !panel && options_.decorations);
  apply_listing();
}

// "main" stands for the program in the task bar: the activation policy alone decides its entry.
// Panels stay normal windows rather than utility ones, since task bars leave utility windows out
// whatever their hints say.
void PageWindow::apply_listing() {
  if (!window_) return;
  auto* win = GTK_WINDOW(window_);
  const bool panel = (panel_mask_ & kNonActivatingPanel) != 0;
  if (options_.label == "main") {
    const bool listed = desktop_.policy == shell::ActivationPolicy::regular;
    gtk_window_set_skip_taskbar_hint(win, !listed);
    gtk_window_set_skip_pager_hint(win, !listed);
  } else {
    gtk_window_set_skip_taskbar_hint(win, panel || options_.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, panel);
  }
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_NORMAL);
}

Result<void> PageWindow::set_native_property(const std::string& key, json::Value value) {
  if (auto r = alive(); !r) return r;
  try {
    if (key == kOpaque && value.is_boolean() && !value.get<bool>()) make_see_through();
    if (key == kBackground) apply_background(value);
    if (key == kStyleMask && value.is_number_integer()) apply_panel_style(value.get<int>());
    if (key == kCollection && value.is_number_integer()) {
      // On every workspace: sticky. The other behaviours (stationary, full-screen auxiliary, cycling)
      // have no Linux form.
      if (value.get<int>() & kCanJoinAllSpaces) gtk_window_stick(GTK_WINDOW(window_));
      else gtk_window_unstick(GTK_WINDOW(window_));
    }
    if (key == kLevel && value.is_number_integer()) gtk_window_set_keep_above(GTK_WINDOW(window_), value.get<int>() > 0);
    if (key == "min_size" && value.is_array() && value.size() == 2) {
      // The smallest inner size, [width, height] in logical pixels: the window manager's size hints.
      GdkGeometry hints{};
      hints.min_width = value[0].get<int>();
      hints.min_height = value[1].get<int>();
      gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
  } catch (const json::Value::exception& e) {
    return fail(fmt::format("invalid value for window property {}: {}", key, e.what()));
  }
  std::lock_guard l(native_mutex_);
  native_[key] = std::move(value);
  return {};
}

std::optional<json::Value> PageWindow::native_property(const std::string& key) const {
  std::lock_guard l(native_mutex_);
  auto it = native_.find(key);
  if (it == native_.end()) return std::nullopt;
  return it->second;
}

Result<void> PageWindow::show() {
  if (auto r = alive(); !r) return r;
  hidden_size_.reset();
  gtk_widget_show(window_);
  return {};
}
Result<void> PageWindow::hide() {
  if (auto r = alive(); !r) return r;
  gtk_widget_hide(window_);
  return {};
}
Result<void> PageWindow::set_focus() {
  if (auto r = alive(); !r) return r;
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}
Result<void> PageWindow::close() {
  if (!window_) return {};
  auto self = shared_from_this();  // the destroy handler forgets the window
  gtk_widget_destroy(window_);
  return {};
}
Result<void> PageWindow::center() {
  if (auto r = alive(); !r) return r;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return fail("no monitor to center on");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  // A hidden window's size is the native one (see set_size), and so is its position until shown.
  const bool hidden = !gtk_widget_get_visible(window_);
  if (hidden && hidden_size_) {
    std::tie(w, h) = *hidden_size_;
  } else if (hidden && gdk) {
    w = gdk_window_get_width(gdk);
    h = gdk_window_get_height(gdk);
  }
  const int x = area.x + (area.width - w) / 2, y = area.y + (area.height - h) / 2;
  move_to(x, y);
  if (hidden && gdk) gdk_window_move(gdk, x, y);
  return {};
}
Result<void> PageWindow::set_position(double x, double y) {
  if (auto r = alive(); !r) return r;
  move_to(static_cast<int>(x), static_cast<int>(y));
  return {};
}
void PageWindow::move_to(int x, int y) {
  gtk_window_move(GTK_WINDOW(window_), x, y);
  pending_move_ = std::pair{x, y};
}
Result<void> PageWindow::set_size(double width, double height) {
  if (auto r = alive(); !r) return r;
  int w = static_cast<int>(width), h = static_cast<int>(height);
  if (!options_.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
  gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
  if (!options_.resizable) {
    // GTK sizes a window that is not resizable by its page's natural size, which keeps the size it
    // was built with: the window is fixed by its size hints instead, at the new size.
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = w;
    fixed.min_height = fixed.max_height = h;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &fixed, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(GTK_WINDOW(window_), w, h);
  // GTK applies a hidden window's new size only once it is mapped again, and meanwhile still
  // reports (and centres with) the old one: the native window takes it now.
  if (!gtk_widget_get_visible(window_)) {
    if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_resize(gdk, w, h);
    hidden_size_ = std::pair{w, h};
  } else {
    hidden_size_.reset();
  }
  return {};
}
Result<void> PageWindow::set_always_on_top(bool on) {
  if (auto r = alive(); !r) return r;
  gtk_window_set_keep_above(GTK_WINDOW(window_), on);
  return {};
}
Result<void> PageWindow::set_ignore_cursor_events(bool ignore) {
  if (auto r = alive(); !r) return r;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return fail(fmt::format("window {} is not realized", options_.label));
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
  return {};
}
Result<void> PageWindow::start_dragging() {
  if (auto r = alive(); !r) return r;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to drag with");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  return {};
}
// ---- geometry ------------------------------------------------------------------------------------
// GDK speaks logical pixels (application pixels); the shell's queries answer physical ones.

namespace {

shell::Monitor monitor_record(GdkMonitor* monitor) {
  const double scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle frame, work;
  gdk_monitor_get_geometry(monitor, &frame);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  const char* maker = gdk_monitor_get_manufacturer(monitor);
  shell::Monitor m;
  m.name = model && *model ? model : (maker ? maker : "");
  m.position = {shell::to_pixel(frame.x * scale), shell::to_pixel(frame.y * scale)};
  m.size = {shell::to_pixel_length(frame.width * scale), shell::to_pixel_length(frame.height * scale)};
  m.work_position = {shell::to_pixel(work.x * scale), shell::to_pixel(work.y * scale)};
  m.work_size = {shell::to_pixel_length(work.width * scale), shell::to_pixel_length(work.height * scale)};
  m.scale_factor = scale;
  return m;
}

}  // namespace

Result<void> PageWindow::set_physical_position(shell::PhysicalPosition p) {
  if (auto r = alive(); !r) return r;
  const double scale = gtk_widget_get_scale_factor(window_);
  move_to(shell::to_pixel(p.x / scale), shell::to_pixel(p.y / scale));
  return {};
}

// X keeps no child relation between top-level windows: the child is made transient for this window
// (the window manager then keeps it above) and this window's configure events carry it along.
Result<void> PageWindow::add_child(const std::shared_ptr<shell::Window>& child) {
  if (auto r = alive(); !r) return r;
  auto page = std::dynamic_pointer_cast<PageWindow>(child);
  if (!page || page.get() == this) return fail("not a child this window can take");
  if (auto r = page->alive(); !r) return r;
  std::erase_if(children_, [&](const std::weak_ptr<PageWindow>& c) { return c.expired() || c.lock() == page; });
  children_.push_back(page);
  gtk_window_set_transient_for(GTK_WINDOW(page->window_), GTK_WINDOW(window_));
  return {};
}

Result<void> PageWindow::remove_child(const std::shared_ptr<shell::Window>& child) {
  if (auto r = alive(); !r) return r;
  auto page = std::dynamic_pointer_cast<PageWindow>(child);
  std::erase_if(children_, [&](const std::weak_ptr<PageWindow>& c) {
    auto locked = c.lock();
    return !locked || locked == page;
  });
  if (page && page->window_ && gtk_window_get_transient_for(GTK_WINDOW(page->window_)) == GTK_WINDOW(window_))
    gtk_window_set_transient_for(GTK_WINDOW(page->window_), nullptr);
  return {};
}

std::vector<std::string> PageWindow::children() const {
  std::vector<std::string> out;
  for (auto& c : children_)
    if (auto child = c.lock()) out.push_back(child->label());
  return out;
}

void PageWindow::carry_children(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  auto children = children_;
  for (auto& c : children) {
    auto child = c.lock();
    if (!child || !child->window_) continue;
    int x = 0, y = 0;
    if (child->pending_move_) std::tie(x, y) = *child->pending_move_;
    else gtk_window_get_position(GTK_WINDOW(child->window_), &x, &y);
    child->move_to(x + dx, y + dy);
  }
}

Result<double> PageWindow::scale_factor() const {
  if (auto r = alive(); !r) return fail(r.error());
  return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

Result<shell::PhysicalSize> PageWindow::inner_size() const {
  if (auto r = alive(); !r) return fail(r.error());
  const double scale = gtk_widget_get_scale_factor(window_);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return shell::PhysicalSize{shell::to_pixel_length(w * scale), shell::to_pixel_length(h * scale)};
}

// The frame as the window manager placed it; before the window is realised, the window itself.
static GdkRectangle frame_of(GtkWidget* window) {
  GdkRectangle r{0, 0, 0, 0};
  if (GdkWindow* gdk = gtk_widget_get_window(window)) {
    gdk_window_get_frame_extents(gdk, &r);
    return r;
  }
  gtk_window_get_position(GTK_WINDOW(window), &r.x, &r.y);
  gtk_window_get_size(GTK_WINDOW(window), &r.width, &r.height);
  return r;
}

Result<shell::PhysicalSize> PageWindow::outer_size() const {
  if (auto r = alive(); !r) return fail(r.error());
  const double scale = gtk_widget_get_scale_factor(window_);
  auto f = frame_of(window_);
  return shell::PhysicalSize{shell::to_pixel_length(f.width * scale), shell::to_pixel_length(f.height * scale)};
}

Result<shell::PhysicalPosition> PageWindow::outer_position() const {
  if (auto r = alive(); !r) return fail(r.error());
  const double scale = gtk_widget_get_scale_factor(window_);
  auto f = frame_of(window_);
  return shell::PhysicalPosition{shell::to_pixel(f.x * scale), shell::to_pixel(f.y * scale)};
}

Result<std::optional<shell::Monitor>> PageWindow::current_monitor() const {
  if (auto r = alive(); !r) return fail(r.error());
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (!monitor) return std::optional<shell::Monitor>{};
  // GDK answers the nearest display for a window on none; the shell says "none" then.
  GdkRectangle frame = frame_of(window_), area, common;
  gdk_monitor_get_geometry(monitor, &area);
  if (!gdk_rectangle_intersect(&frame, &area, &common)) return std::optional<shell::Monitor>{};
  return std::optional<shell::Monitor>{monitor_record(monitor)};
}

Result<std::optional<shell::Monitor>> PageWindow::primary_monitor() const {
  if (auto r = alive(); !r) return fail(r.error());
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<shell::Monitor>{};
  return std::optional<shell::Monitor>{monitor_record(monitor)};
}

Result<void> PageWindow::eval(const std::string& script) {
  if (auto r = alive(); !r) return r;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

gboolean PageWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<PageWindow*>(self)->emit(shell::WindowEventKind::focused);
  return FALSE;
}
gboolean PageWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<PageWindow*>(self)->emit(shell::WindowEventKind::unfocused);
  return FALSE;
}
gboolean PageWindow::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  bool moved = !self->configured_ || e->x != self->last_x_ || e->y != self->last_y_;
  bool resized = e->width != self->last_w_ || e->height != self->last_h_;
  if (moved && self->configured_) self->carry_children(e->x - self->last_x_, e->y - self->last_y_);
  if (self->pending_move_ && *self->pending_move_ == std::pair{e->x, e->y}) self->pending_move_.reset();
  self->configured_ = true;
  self->last_x_ = e->x, self->last_y_ = e->y, self->last_w_ = e->width, self->last_h_ = e->height;
  if (moved) self->emit(shell::WindowEventKind::moved);
  if (resized) self->emit(shell::WindowEventKind::resized);
  return FALSE;
}
gboolean PageWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<PageWindow*>(self)->emit(shell::WindowEventKind::close_requested);
  return FALSE;
}
void PageWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  auto keep = self->shared_from_this();
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (!self->load_outcome_) self->settle_load(fail(fmt::format("window {} closed before its page loaded", self->options_.label)));
  self->emit(shell::WindowEventKind::destroyed);
  self->desktop_.backend.forget(self->options_.label, self);
}

void PageWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_outcome_.reset();
    self->load_error_.reset();
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  // A failed load finishes too (after "load-failed"), on WebKit's error page.
  if (self->load_error_) self->settle_load(fail(*self->load_error_));
  else self->settle_load({});
}

gboolean PageWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  // A load given up for another one (or refused by the navigation guard) leaves the page as it was.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  auto* self = static_cast<PageWindow*>(data);
  self->load_error_ = fmt::format("the page of window {} did not load ({}): {}", self->options_.label,
                                  uri ? shell::loggable_address(uri) : std::string("(none)"),
                                  error && error->message ? error->message : "unknown error");
  log::warn(kTarget, "{}", *self->load_error_);
  // Handled here: WebKit's error page would be a load of its own that succeeds, and the window would
  // then pass for loaded.
  return TRUE;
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

// ---- the desktop ---------------------------------------------------------------------------------

Desktop::Desktop(DesktopOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

Desktop::~Desktop() = default;

void Desktop::attach(const std::shared_ptr<shell::Application>& app) {
  impl_->app = app;
  app->services().manage<shell::FileDialog>(make_file_dialog());
}

shell::MainThread& Desktop::main_thread() { return impl_->main; }
shell::WindowBackend& Desktop::windows() { return impl_->backend; }
std::shared_ptr<shell::EventSink> Desktop::event_sink() { return impl_->sink; }

int Desktop::run(std::function<void()> on_ready) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "vrix: cannot open the display (is DISPLAY set?)\n");
    impl_->main.end();
    return 1;
  }
  impl_->main.start();
  impl_->init_context();
  if (!impl_->options.icon_png.empty()) {
    if (auto icon = icon_pixbuf(impl_->options.icon_png)) impl_->icon = *icon;
    else log::warn(kTarget, "the program's icon cannot be read: {}", icon.error());
  }
  if (on_ready) on_ready();
  gtk_main();
  impl_->main.end();
  // Drop the windows while GTK still runs.
  for (auto& w : impl_->backend.all()) (void)w->close();
  return impl_->exit_code;
}

void Desktop::quit(int code) {
  impl_->exit_code = code;
  gtk_main_quit();
}

Result<void> Desktop::set_activation_policy(shell::ActivationPolicy policy) {
  if (!impl_->main.is_current()) return impl_->main.call([this, policy] { return set_activation_policy(policy); });
  impl_->policy = policy;
  if (auto main = std::dynamic_pointer_cast<PageWindow>(impl_->backend.find("main"))) main->apply_listing();
  return {};
}

shell::ActivationPolicy Desktop::activation_policy() const { return impl_->policy; }


Result<void> Desktop::set_application_icon(std::optional<std::span<const std::uint8_t>> png) {
  if (!impl_->main.is_current())
    return impl_->main.call([this, png] { return set_application_icon(png); });
  GdkPixbuf* icon = nullptr;
  std::span<const std::uint8_t> bytes = png ? *png : std::span<const std::uint8_t>(impl_->options.icon_png);
  if (!bytes.empty()) {
    auto read = icon_pixbuf(bytes);
    if (!read) return fail(read.error());
    icon = *read;
  }
  if (impl_->icon) g_object_unref(impl_->icon);
  impl_->icon = icon;
  for (auto& w : impl_->backend.all()) w->apply_icon(icon);
  return {};
}

Result<void> Desktop::hide_application() {
  if (!impl_->main.is_current()) return impl_->main.call([this] { return hide_application(); });
  for (auto& w : impl_->backend.all()) {
    if (!w->is_visible()) continue;
    if (auto r = w->hide(); !r) continue;  // a window going away is no longer ours to show
    auto& hidden = impl_->hidden_by_app;
    if (std::find(hidden.begin(), hidden.end(), w->label()) == hidden.end()) hidden.push_back(w->label());
  }
  return {};
}

Result<void> Desktop::show_application() {
  if (!impl_->main.is_current()) return impl_->main.call([this] { return show_application(); });
  for (const auto& label : std::exchange(impl_->hidden_by_app, {}))
    if (auto w = impl_->backend.find(label)) (void)w->show();
  return {};
}

void Desktop::evaluate(const std::string& label, const std::string& body, std::function<void(Result<std::string>)> done) {
  auto w = std::dynamic_pointer_cast<PageWindow>(impl_->backend.find(label));
  if (!w || !w->view()) return done(fail(fmt::format("window {} not found", label)));
  using Done = std::function<void(Result<std::string>)>;
  auto* boxed = new Done(std::move(done));
  webkit_web_view_call_async_javascript_function(
      w->view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> d(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!v) return (*d)(fail(take_error(error, "evaluation failed")));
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
