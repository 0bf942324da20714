#pragma once
// One window of the GTK desktop: a GtkWindow holding a web view of the desktop's shared context.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gtk/gtk_desktop_internal.hpp"

namespace vrix::gtk {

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
  bool is_visible() const override {
    desktop_.window_thread.check(__func__);
    return window_ && gtk_widget_get_visible(window_);
  }
  bool is_focused() const override {
    desktop_.window_thread.check(__func__);
    return window_ && gtk_window_is_active(GTK_WINDOW(window_));
  }
  Result<void> update_style(const shell::WindowStyle& change) override;
  shell::WindowStyle style() const override;
  Result<void> eval(const std::string& script) override;
  void on_event(std::function<void(const shell::WindowEvent&)> handler) override {
    desktop_.window_thread.check(__func__);
    handlers_.push_back(std::move(handler));
  }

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
  void apply_background(const shell::Rgba& colour);
  void apply_frame(shell::FrameStyle frame);

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  Desktop::Impl& desktop_;
  shell::WindowOptions options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::vector<std::function<void(const shell::WindowEvent&)>> handlers_;
  shell::WindowStyle style_;
  bool panel_ = false;  // the panel frame is asked for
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

}  // namespace vrix::gtk
