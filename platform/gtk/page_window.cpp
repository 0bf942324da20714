/*
 * Builds and drives one GTK window around a WebKit view, and keeps the table that finds such
 * windows by label. Backend::create moves to the main thread, puts the new window in the table and
 * then builds it; from there GTK and WebKit signals call static handlers that get the window back
 * from their data pointer. Those handlers turn native changes into window events and settle the
 * page load for whoever waits on it. Operations on a window check the thread first and, for the
 * most part, refuse once on_destroy has cleared the widget pointers. Requested moves and hidden
 * sizes are remembered, because the native window reports them late.
 */
#include "gtk/page_window.hpp"

#include <tuple>

#include "base/log.hpp"
#include "shell/page_bridge.hpp"

namespace vrix::gtk {

namespace {

// Must equal the detail after "::" in the script-message signal that build() connects, or
// on_message would not be called for the pages' messages.
constexpr const char* kHandlerName = "vrix";

// Leading slashes are stripped so the address has exactly one after the host: "index.html",
// "/index.html" and "//index.html" all end in "localhost/index.html". An empty page gives the
// root.
std::string scheme_url(const std::string& page) {
  std::string_view p = page;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  return fmt::format("{}://localhost/{}", kPageScheme, p);
}

}  // namespace

// ---- windows -------------------------------------------------------------------------------------

Result<std::shared_ptr<shell::Window>> Desktop::Impl::Backend::create(const shell::WindowOptions& options) {
  // GTK and WebKit objects belong to the main thread, so a call from elsewhere runs this same
  // function there and hands back its result. The options are copied into the closure.
  if (!impl_.main.is_current())
    return impl_.main.call([this, options] { return create(options); });
  if (!impl_.context) return fail("the desktop is not running");
  {
    // The lock covers only the lookup here and the insertion below. No second create can slip in
    // between, since this part runs on the main thread alone.
    std::lock_guard l(mutex_);
    if (windows_.count(options.label)) return fail(fmt::format("a window labelled {} already exists", options.label));
  }
  auto w = std::make_shared<PageWindow>(impl_, options);
  {
    std::lock_guard l(mutex_);
    windows_[options.label] = w;
  }
  // Built only after the shared pointer exists and the table holds it, because the destroy handler
  // uses shared_from_this and forget. The mutex is free by now, so code run during the build can
  // look windows up.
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

// Copies the shared pointers out, so a caller can loop without the lock. A window closed during
// that loop stays alive, and its forget() can take the mutex.
std::vector<std::shared_ptr<PageWindow>> Desktop::Impl::Backend::all() const {
  std::lock_guard l(mutex_);
  std::vector<std::shared_ptr<PageWindow>> out;
  for (auto& [k, v] : windows_) out.push_back(v);
  return out;
}

// The pointer is compared as well as the label: a window that goes away late must not remove a
// newer one registered under the same label.
void Desktop::Impl::Backend::forget(const std::string& label, const shell::Window* w) {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end() && it->second.get() == w) windows_.erase(it);
}

// Order matters here: the content manager goes in when the view is constructed, scripts and signal
// handlers are in place before the page starts to load, and the window is shown last, when its
// hints and visual are set.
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
  // getUserMedia for the pages' own microphone capture; each request is still decided below.
  webkit_settings_set_enable_media_stream(settings, TRUE);

  // Runs at document start, before the page's own scripts, and in the top frame only, so embedded
  // frames do not get it. The null lists put no limit on the addresses it applies to.
  if (!desktop_.options.page_script.empty()) {
    WebKitUserScript* s =
        webkit_user_script_new(desktop_.options.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, s);
    // The manager keeps its own reference to the script, so ours is given up at once.
    webkit_user_script_unref(s);
  }
  if (options_.initial_script) {
    WebKitUserScript* s =
        webkit_user_script_new(options_.initial_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, s);
    webkit_user_script_unref(s);
  }
  // Connected before the handler name is registered, so that no message can arrive with nobody
  // listening.
  g_signal_connect(content_, "script-message-with-reply-received::vrix", G_CALLBACK(&PageWindow::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageWindow::on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&PageWindow::on_permission_request), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&PageWindow::on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&PageWindow::on_load_failed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, options_.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(options_.width), static_cast<int>(options_.height));
  gtk_window_set_resizable(win, options_.resizable);
  // GTK ignores the default size for a window that cannot be resized and follows its content
  // instead, so the view itself has to ask for the size.
  if (!options_.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(options_.width), static_cast<int>(options_.height));
  gtk_window_set_decorated(win, options_.decorations);
  gtk_window_set_keep_above(win, options_.always_on_top);
  apply_listing();
  if (desktop_.icon) gtk_window_set_icon(win, desktop_.icon);
  gtk_window_set_focus_on_map(win, options_.focus);
  if (options_.visible_on_all_workspaces) gtk_window_stick(win);
  // A position counts only when both coordinates are given; with x alone, the window falls through
  // to the centring choice.
  if (options_.x && options_.y) gtk_window_move(win, static_cast<int>(*options_.x), static_cast<int>(*options_.y));
  else if (options_.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  // Has to come before the window is realized, since GTK cannot change a widget's visual after
  // that.
  if (options_.transparent) make_see_through();
  if (options_.min_size) {
    // The window manager's size hints keep the user from sizing the page area below it.
    GdkGeometry hints{};
    hints.min_width = shell::to_pixel(options_.min_size->width);
    hints.min_height = shell::to_pixel(options_.min_size->height);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // Content protection has no Linux counterpart; the wish stays in the options for reading back.

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Showing the window does not show its child, so the view is made visible on its own.
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&PageWindow::on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&PageWindow::on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&PageWindow::on_configure), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&PageWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&PageWindow::on_destroy), this);

  // The load starts even for a window that stays hidden, so when_loaded gets its answer without
  // the window ever being shown.
  webkit_web_view_load_uri(view_, scheme_url(options_.url).c_str());
  if (options_.visible) gtk_widget_show(window_);
}

// Can run several times for one window, for example for a style change with both opaque off and a
// translucent background. The test on screen_ keeps the compositing signal connected once. Without
// an RGBA visual the window keeps its default one.
void PageWindow::make_see_through() {
  GdkScreen* screen = gtk_widget_get_screen(window_);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
  gtk_widget_set_app_paintable(window_, TRUE);
  see_through_ = true;
  if (!screen_) {
    screen_ = screen;
    g_signal_connect(screen_, "composited-changed", G_CALLBACK(&PageWindow::on_composited_changed), this);
  }
  apply_compositing();
}

// The page's own theme colour (its stores set the variable), the light grey of the plain windows
// before they have.
constexpr const char* kOpaquePageStyle =
    "html { background-color: var(--theme-background-solid, rgb(245, 245, 245)) !important; }";

// Picks the background by whether a compositor is running, now and again at each change of that.
// With one, the view is fully clear; without one, alpha would not be blended, so the view and the
// page turn opaque. Does nothing for opaque windows or after the widgets are gone.
void PageWindow::apply_compositing() {
  if (!see_through_ || !view_ || !window_) return;
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_));
  if (composited) {
    drop_opaque_sheet();
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    return;
  }
  // The same grey as the style sheet's fallback: 245 / 255 is about 0.96 on GDK's scale of 0 to 1.
  GdkRGBA grey{245.0 / 255, 245.0 / 255, 245.0 / 255, 1};
  webkit_web_view_set_background_color(view_, &grey);
  // A set pointer also means that the sheet is installed, so repeated calls do not add it twice.
  if (!opaque_sheet_) {
    opaque_sheet_ = webkit_user_style_sheet_new(kOpaquePageStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_, opaque_sheet_);
  }
}

// Removal needs the very sheet object that was added, which is why a reference is kept until here.
// Clearing the pointer lets apply_compositing install a fresh one later.
void PageWindow::drop_opaque_sheet() {
  if (!opaque_sheet_) return;
  webkit_user_content_manager_remove_style_sheet(content_, opaque_sheet_);
  webkit_user_style_sheet_unref(opaque_sheet_);
  opaque_sheet_ = nullptr;
}

void PageWindow::on_composited_changed(GdkScreen*, gpointer self) { static_cast<PageWindow*>(self)->apply_compositing(); }

void PageWindow::apply_background(const shell::Rgba& colour) {
  GdkRGBA c{colour.red, colour.green, colour.blue, colour.alpha};
  if (c.alpha < 1) {
    make_see_through();  // an opaque background when the screen is not composited
    // make_see_through has just set a fully clear background, so the translucent colour goes on
    // top of that, for instance an alpha of 0.5. Without a compositor the opaque grey stays.
    if (gdk_screen_is_composited(gtk_widget_get_screen(window_))) webkit_web_view_set_background_color(view_, &c);
    return;
  }
  // Cleared so that a later compositing change leaves this opaque colour alone.
  see_through_ = false;
  drop_opaque_sheet();
  webkit_web_view_set_background_color(view_, &c);
}

// The panel form on Linux: no title bar or border, out of the task bar and the pager.
void PageWindow::apply_frame(shell::FrameStyle frame) {
  panel_ = frame == shell::FrameStyle::panel;
  // The decorations option itself is not touched, so leaving the panel form brings back the title
  // bar the window was created with.
  gtk_window_set_decorated(GTK_WINDOW(window_), !panel_ && options_.decorations);
  apply_listing();
}

// "main" stands for the program in the task bar: the activation policy alone decides its entry.
// Panels stay normal windows rather than utility ones, since task bars leave utility windows out
// whatever their hints say.
void PageWindow::apply_listing() {
  // This can be called from outside the class, also after the window was destroyed.
  if (!window_) return;
  auto* win = GTK_WINDOW(window_);
  const bool panel = panel_;
  if (options_.label == "main") {
    const bool listed = desktop_.policy == shell::ActivationPolicy::regular;
    gtk_window_set_skip_taskbar_hint(win, !listed);
    gtk_window_set_skip_pager_hint(win, !listed);
  } else {
    // The two hints differ on purpose: a plain window with skip_taskbar set leaves the task bar
    // but stays in the pager, while a panel leaves both.
    gtk_window_set_skip_taskbar_hint(win, panel || options_.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, panel);
  }
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_NORMAL);
}

// Applies only the fields that are present, then merges them into style_, so fields left out keep
// their earlier values. Fails without changing anything when the window is closed.
Result<void> PageWindow::update_style(const shell::WindowStyle& change) {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  // Done before the background, which therefore has the last word: opaque off together with a
  // colour of alpha 1 ends as an opaque window.
  if (change.opaque && !*change.opaque) make_see_through();
  if (change.background) apply_background(*change.background);
  if (change.frame) apply_frame(*change.frame);
  if (change.workspaces) {
    // On every workspace: sticky. The other behaviours (stationary, beside full-screen programs,
    // outside cycling) have no Linux form.
    if (change.workspaces->all_workspaces) gtk_window_stick(GTK_WINDOW(window_));
    else gtk_window_unstick(GTK_WINDOW(window_));
  }
  // There are just two heights here: every level other than normal becomes "keep above".
  // set_always_on_top sets the same hint, so the later call wins.
  if (change.level) gtk_window_set_keep_above(GTK_WINDOW(window_), *change.level != shell::WindowLevel::normal);
  // A blurred backdrop and the floating-panel form have no Linux counterpart: they are kept only.
  style_ = style_.merged(change);
  return {};
}

shell::WindowStyle PageWindow::style() const {
  desktop_.window_thread.check(__func__);
  return style_;
}

Result<void> PageWindow::show() {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  // The remembered size serves only while the window is hidden; from here GTK's own figure is used
  // again.
  hidden_size_.reset();
  gtk_widget_show(window_);
  return {};
}
Result<void> PageWindow::hide() {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  gtk_widget_hide(window_);
  return {};
}
Result<void> PageWindow::set_focus() {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}
// Closing a closed window succeeds. Otherwise on_destroy runs inside the destroy call, so the
// destroyed event has gone out by the time this returns. No close_requested is sent on this path.
Result<void> PageWindow::close() {
  desktop_.window_thread.check(__func__);
  if (!window_) return {};
  auto self = shared_from_this();  // the destroy handler forgets the window
  gtk_widget_destroy(window_);
  return {};
}
Result<void> PageWindow::center() {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // A window without a native counterpart yet is on no monitor, so the primary one is taken, then
  // the first one when none is marked primary.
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
  // Centres in the work area, which leaves out docks and bars. An 800 by 600 window in an area of
  // 1920 by 1050 starting at (0, 30) goes to x = 1120 / 2 = 560 and y = 30 + 450 / 2 = 255.
  const int x = area.x + (area.width - w) / 2, y = area.y + (area.height - h) / 2;
  move_to(x, y);
  if (hidden && gdk) gdk_window_move(gdk, x, y);
  return {};
}
Result<void> PageWindow::set_position(double x, double y) {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  move_to(static_cast<int>(x), static_cast<int>(y));
  return {};
}
// Our own moves go through here so that the target is remembered until on_configure sees the
// window arrive at it.
void PageWindow::move_to(int x, int y) {
  gtk_window_move(GTK_WINDOW(window_), x, y);
  pending_move_ = std::pair{x, y};
}
Result<void> PageWindow::set_size(double width, double height) {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  int w = static_cast<int>(width), h = static_cast<int>(height);
  if (!options_.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
  gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
  if (!options_.resizable) {
    // GTK sizes a window that is not resizable by its page's natural size, which keeps the size it
    // was built with: the window is fixed by its size hints instead, at the new size.
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    GdkGeometry fixed{};
    // Equal minimum and maximum pin the window to one size, although GTK now counts it as
    // resizable.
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
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  gtk_window_set_keep_above(GTK_WINDOW(window_), on);
  return {};
}
// An empty input region leaves no pixel that takes the pointer, so clicks pass to whatever lies
// below; a null region restores normal input. It needs the native window, so it fails for one not
// yet realized.
Result<void> PageWindow::set_ignore_cursor_events(bool ignore) {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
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
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to drag with");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Hands the drag to the window manager as if the primary button were held, starting from the
  // pointer's present place in screen coordinates.
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

// Starts the script and does not wait: with no callback given, neither its result nor an error in
// it reaches the caller.
Result<void> PageWindow::eval(const std::string& script) {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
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
  // The first event counts as both a move and a resize, since configured_ is false and the last
  // size is -1 by -1. Children are not carried then, as there is no earlier position to measure
  // from.
  bool moved = !self->configured_ || e->x != self->last_x_ || e->y != self->last_y_;
  bool resized = e->width != self->last_w_ || e->height != self->last_h_;
  // Uses the old position, so it must precede the update below. A move from (100, 100) to (110,
  // 95) carries the children by (10, -5).
  if (moved && self->configured_) self->carry_children(e->x - self->last_x_, e->y - self->last_y_);
  if (self->pending_move_ && *self->pending_move_ == std::pair{e->x, e->y}) self->pending_move_.reset();
  self->configured_ = true;
  self->last_x_ = e->x, self->last_y_ = e->y, self->last_w_ = e->width, self->last_h_ = e->height;
  if (moved) self->emit(shell::WindowEventKind::moved);
  if (resized) self->emit(shell::WindowEventKind::resized);
  return FALSE;
}
// FALSE lets GTK go on and destroy the window, so the event is a notice: handlers return nothing
// and cannot veto through it.
gboolean PageWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<PageWindow*>(self)->emit(shell::WindowEventKind::close_requested);
  return FALSE;
}
void PageWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  // The table may hold the last reference, and forget() drops it; this one keeps the object alive
  // to the end of the handler.
  auto keep = self->shared_from_this();
  // Cleared before any callback runs, so waiters and event handlers already find the window
  // closed. It is forgotten last, so they can still look it up by label.
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (!self->load_outcome_) self->settle_load(fail(fmt::format("window {} closed before its page loaded", self->options_.label)));
  self->emit(shell::WindowEventKind::destroyed);
  self->desktop_.backend.forget(self->options_.label, self);
}

void PageWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<PageWindow*>(data);
  // A new load makes the earlier outcome void: when_loaded queues its callers again until this
  // load finishes.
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
  // Only recorded here. The waiters get it from on_load_changed when the finished event follows.
  self->load_error_ = fmt::format("the page of window {} did not load ({}): {}", self->options_.label,
                                  uri ? shell::loggable_address(uri) : std::string("(none)"),
                                  error && error->message ? error->message : "unknown error");
  log::warn(kTarget, "{}", *self->load_error_);
  // Handled here: WebKit's error page would be a load of its own that succeeds, and the window would
  // then pass for loaded.
  return TRUE;
}

}  // namespace vrix::gtk
