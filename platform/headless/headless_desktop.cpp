/*
 * Runs a desktop without a display: a loop takes closures from a queue, and windows keep their
 * state in plain fields and log what is asked of them. The loop binds the window thread that the
 * windows check their calls against, and one journal is shared by the desktop, its windows and the
 * event sink, so entries from all three have one order. State is guarded by a mutex per object,
 * taken in the order desktop, backend or window, journal. Handlers, queued closures and moves of
 * child windows run after the caller's own window or loop lock is released, because those mutexes
 * are not recursive.
 */
#include "headless/headless_desktop.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vrix::headless {

void Journal::add(std::string entry) {
  std::lock_guard l(mutex_);
  entries_.push_back(std::move(entry));
}

// Returns a copy, so a reader can walk it while other threads go on adding.
std::vector<std::string> Journal::entries() const {
  std::lock_guard l(mutex_);
  return entries_;
}

std::vector<std::string> Journal::starting_with(std::string_view prefix) const {
  std::lock_guard l(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (e.starts_with(prefix)) out.push_back(e);
  return out;
}

void Journal::clear() {
  std::lock_guard l(mutex_);
  entries_.clear();
}

// Each byte is XORed in before the multiplication, the FNV-1a order, and the result is padded to
// 16 hex digits. An empty span is not the same as no icon: the loop does not run and the entry is
// "icon png:cbf29ce484222325".
std::string icon_entry(std::optional<std::span<const std::uint8_t>> png) {
  if (!png) return "icon default";
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (auto b : *png) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return fmt::format("icon png:{:016x}", h);
}

namespace {

// Hands every event to the real sink and writes it in the journal first.
class JournalingSink final : public shell::EventSink {
 public:
  JournalingSink(std::shared_ptr<shell::EventSink> next, std::shared_ptr<Journal> journal)
      : next_(std::move(next)), journal_(std::move(journal)) {}
  void deliver(const shell::Event& event) noexcept override {
    // Formatting and appending can throw, and an exception leaving a noexcept method would end the
    // program.
    try {
      journal_->add(fmt::format("event {} {} {}", event.target.value_or("*"), event.name, event.payload.text));
    } catch (...) {
      // A journal line is never worth losing the event over.
    }
    // The sink may be null; the event is then journalled and goes no further.
    if (next_) next_->deliver(event);
  }

 private:
  std::shared_ptr<shell::EventSink> next_;
  std::shared_ptr<Journal> journal_;
};

}  // namespace

// True means the closure was taken, not that it will run: it may be dropped here, or discarded by
// run when quit comes first. False is returned once the loop has ended or while posts are refused,
// and refusal is tested before dropping.
bool MainLoop::post(std::function<void()> f) {
  std::unique_lock l(mutex_);
  if (ended_ || refuse_) return false;
  if (drop_) {
    l.unlock();  // the closure's captures go here, outside the lock
    // Destroying the captures may run code that calls back into this loop, which would deadlock if
    // mutex_ were still held.
    f = nullptr;
    return true;
  }
  queue_.push_back(std::move(f));
  cv_.notify_one();
  return true;
}

// The thread id alone is not enough, since thread_ keeps its value after run returns; running_
// makes the answer false before and after the loop.
bool MainLoop::is_current() const {
  std::lock_guard l(mutex_);
  return running_ && std::this_thread::get_id() == thread_;
}

int MainLoop::run(std::function<void()> on_ready) {
  {
    std::lock_guard l(mutex_);
    thread_ = std::this_thread::get_id();
    running_ = true;
  }
  // Binding comes before on_ready so that windows created and used there pass their thread check.
  window_thread_->bind();
  // Closures posted from on_ready wait until it returns. If it calls quit, the loop ends without
  // running them.
  if (on_ready) on_ready();
  for (;;) {
    std::function<void()> f;
    {
      std::unique_lock l(mutex_);
      cv_.wait(l, [&] { return quit_ || !queue_.empty(); });
      // Quit is tested before the queue, so closures still waiting are discarded rather than
      // drained. Setting ended_ under the same lock as the clearing means that no later post can
      // be accepted into a queue nobody reads.
      if (quit_) {
        ended_ = true;
        running_ = false;
        queue_.clear();
        window_thread_->unbind();
        return code_;
      }
      f = std::move(queue_.front());
      queue_.pop_front();
    }
    // The closure runs with the mutex released, so it may itself post, quit or ask is_current.
    f();
  }
}

bool MainLoop::accepts_posts() const {
  std::lock_guard l(mutex_);
  return !ended_ && !refuse_;
}

void MainLoop::drop_posts(bool drop) {
  std::lock_guard l(mutex_);
  drop_ = drop;
}

void MainLoop::refuse_posts(bool refuse) {
  std::lock_guard l(mutex_);
  refuse_ = refuse;
}

// The first call decides the exit code: quit(1) followed by quit(2) makes run return 1. A quit
// before run is remembered, and run then returns after on_ready.
void MainLoop::quit(int code) {
  std::lock_guard l(mutex_);
  if (quit_) return;
  quit_ = true;
  code_ = code;
  cv_.notify_all();
}

ScreenSetup Screens::get() const {
  std::lock_guard l(mutex_);
  return setup_;
}

void Screens::set(ScreenSetup setup) {
  std::lock_guard l(mutex_);
  setup_ = std::move(setup);
}

Window::Window(shell::WindowOptions options, std::function<void(const std::string&)> on_close,
               std::shared_ptr<const Screens> screens, std::shared_ptr<Journal> journal,
               std::shared_ptr<const shell::WindowThread> thread)
    : screens_(std::move(screens)), journal_(std::move(journal)), thread_(std::move(thread)), options_(std::move(options)), on_close_(std::move(on_close)) {
  // A window created hidden does not start focused, even when its options ask for focus.
  focused_ = options_.visible && options_.focus;
  // Creation goes to the journal alone; operations() starts with the first request made
  // afterwards.
  journal_->add(fmt::format("{} create", options_.label));
}

// Call with mutex_ held, as it appends to operations_. The journal line carries the label and the
// list does not: "main show" against "show" for a window labelled main.
void Window::record(std::string op) {
  journal_->add(fmt::format("{} {}", options_.label, op));
  operations_.push_back(std::move(op));
}

// Shared frame of the simple requests: thread check, lock, refusal when closed, body, success. The
// body is pasted into the method, so it can return early, and __func__ names the method itself. A
// comma outside parentheses in the body would split the macro argument.
#define VRIX_HEADLESS_OP(body)                                          \
  thread_->check(__func__);                                             \
  std::lock_guard l(mutex_);                                            \
  if (closed_) return fail(fmt::format("window {} is closed", options_.label)); \
  body;                                                                 \
  return {};

Result<void> Window::show() { VRIX_HEADLESS_OP(options_.visible = true; record("show")) }
// Hiding drops the focus, and a later show does not bring it back.
Result<void> Window::hide() { VRIX_HEADLESS_OP(options_.visible = false; focused_ = false; record("hide")) }
Result<void> Window::set_focus() { VRIX_HEADLESS_OP(focused_ = true; record("focus")) }
Result<void> Window::center() { VRIX_HEADLESS_OP(options_.center = true; record("center")) }
Result<void> Window::set_size(double w, double h) {
  // The injected failure is tested before any write, so a failed request leaves the size and the
  // records unchanged.
  VRIX_HEADLESS_OP(if (auto f = injected("set_size")) return fail(*f); options_.width = w; options_.height = h;
                   record(fmt::format("size {} {}", w, h)))
}
Result<void> Window::set_always_on_top(bool on) {
  VRIX_HEADLESS_OP(options_.always_on_top = on; record(on ? "always-on-top" : "not-always-on-top"))
}
Result<void> Window::set_ignore_cursor_events(bool ignore) {
  VRIX_HEADLESS_OP(ignore_cursor_ = ignore; record(ignore ? "ignore-cursor" : "accept-cursor"))
}
Result<void> Window::start_dragging() { VRIX_HEADLESS_OP(record("start-dragging")) }
#undef VRIX_HEADLESS_OP

// A move takes the children along by the same physical offset, at once.
Result<void> Window::set_position(double x, double y) {
  thread_->check(__func__);
  double dx = 0, dy = 0;
  {
    std::lock_guard l(mutex_);
    if (closed_) return fail(fmt::format("window {} is closed", options_.label));
    if (auto f = injected("set_position")) return fail(*f);
    const double scale = scale_locked(screens_->get());
    // The offset is physical because a child may have another scale: moving from x = 100 to 150 at
    // scale 2 gives dx = 100. An unset position counts as 0.
    dx = (x - options_.x.value_or(0)) * scale;
    dy = (y - options_.y.value_or(0)) * scale;
    options_.x = x;
    options_.y = y;
    record(fmt::format("position {} {}", x, y));
  }
  // Must follow the inner block, since carry_children locks mutex_ again.
  carry_children(dx, dy);
  return {};
}

Result<void> Window::set_physical_position(shell::PhysicalPosition p) {
  thread_->check(__func__);
  double dx = 0, dy = 0;
  {
    std::lock_guard l(mutex_);
    if (closed_) return fail(fmt::format("window {} is closed", options_.label));
    if (auto f = injected("set_physical_position")) return fail(*f);
    const double scale = scale_locked(screens_->get());
    // Here the target is physical and the stored position logical. At scale 2 with x = 100 stored,
    // p.x = 300 gives dx = 300 - 200 = 100 and stores x = 150.
    dx = p.x - options_.x.value_or(0) * scale;
    dy = p.y - options_.y.value_or(0) * scale;
    options_.x = p.x / scale;
    options_.y = p.y / scale;
    record(fmt::format("physical-position {} {}", p.x, p.y));
  }
  carry_children(dx, dy);
  return {};
}

// Converts the physical offset with this window's own scale: 100 pixels are 100 logical units at
// scale 1 and 50 at scale 2. The same offset then goes on to its own children. A closed window
// stops the chain.
void Window::carried(double dx, double dy) {
  {
    std::lock_guard l(mutex_);
    if (closed_) return;
    const double scale = scale_locked(screens_->get());
    options_.x = options_.x.value_or(0) + dx / scale;
    options_.y = options_.y.value_or(0) + dy / scale;
    record(fmt::format("carried {} {}", options_.x.value_or(0) * scale, options_.y.value_or(0) * scale));
  }
  carry_children(dx, dy);
}

void Window::carry_children(double dx, double dy) {
  if (dx == 0 && dy == 0) return;
  // Strong references are gathered under the lock and used after it, so the children stay alive
  // while they move and this window's mutex is free.
  std::vector<std::shared_ptr<Window>> children;
  {
    std::lock_guard l(mutex_);
    for (auto& c : children_)
      if (auto child = c.lock()) children.push_back(std::move(child));
  }
  for (auto& c : children) c->carried(dx, dy);
}

Result<void> Window::add_child(const std::shared_ptr<shell::Window>& child) {
  thread_->check(__func__);
  auto own = std::dynamic_pointer_cast<Window>(child);
  if (!own || own.get() == this) return fail("not a child this window can take");
  std::lock_guard l(mutex_);
  if (closed_) return fail(fmt::format("window {} is closed", options_.label));
  if (auto f = injected("add_child")) return fail(*f);
  // Removing an earlier entry keeps the child listed once, so it is carried once per move; adding
  // it again puts it last.
  std::erase_if(children_, [&](const std::weak_ptr<Window>& c) { return c.expired() || c.lock() == own; });
  children_.push_back(own);
  record("add-child " + own->label());
  return {};
}

Result<void> Window::remove_child(const std::shared_ptr<shell::Window>& child) {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  if (closed_) return fail(fmt::format("window {} is closed", options_.label));
  if (auto f = injected("remove_child")) return fail(*f);
  // Removing a window that is not a child still succeeds and is recorded. A null child matches no
  // live entry, so only expired ones are dropped.
  std::erase_if(children_, [&](const std::weak_ptr<Window>& c) {
    auto locked = c.lock();
    return !locked || locked == child;
  });
  record("remove-child " + (child ? child->label() : std::string()));
  return {};
}

std::vector<std::string> Window::children() const {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  std::vector<std::string> out;
  for (auto& c : children_)
    if (auto child = c.lock()) out.push_back(child->label());
  return out;
}

// The failure is not used up by being read: it repeats until inject_failure clears it.
std::optional<std::string> Window::injected(const std::string& request) const {
  auto it = failures_.find(request);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

void Window::inject_failure(const std::string& request, std::optional<std::string> text) {
  std::lock_guard l(mutex_);
  if (text) failures_[request] = std::move(*text);
  else failures_.erase(request);
}

void Window::set_own_scale_factor(std::optional<double> scale) {
  std::lock_guard l(mutex_);
  own_scale_ = scale;
}

double Window::scale_locked(const ScreenSetup& setup) const { return own_scale_.value_or(setup.scale_factor); }

#define VRIX_HEADLESS_OP(body)                                          \
  thread_->check(__func__);                                             \
  std::lock_guard l(mutex_);                                            \
  if (closed_) return fail(fmt::format("window {} is closed", options_.label)); \
  body;                                                                 \
  return {};

Result<void> Window::update_style(const shell::WindowStyle& change) {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  if (closed_) return fail(fmt::format("window {} is closed", options_.label));
  const auto lines = change.describe();
  // Tests each changed field before writing one, so an injected failure rejects the whole change.
  // The request name uses the text up to the first space: a line "a b" looks up "style a", and a
  // line without a space is used whole.
  for (const auto& line : lines)
    if (auto f = injected("style " + line.substr(0, line.find(' ')))) return fail(*f);
  // Style changes are kept in style_writes_ and appear in neither operations_ nor the journal.
  style_writes_.insert(style_writes_.end(), lines.begin(), lines.end());
  style_ = style_.merged(change);
  return {};
}

bool Window::recorded_focus() const {
  std::lock_guard l(mutex_);
  return focused_;
}

std::vector<std::string> Window::recorded_children() const {
  std::lock_guard l(mutex_);
  std::vector<std::string> out;
  for (auto& c : children_)
    if (auto child = c.lock()) out.push_back(child->label());
  return out;
}

shell::WindowStyle Window::recorded_style() const {
  std::lock_guard l(mutex_);
  return style_;
}

std::vector<std::string> Window::style_writes() const {
  std::lock_guard l(mutex_);
  return style_writes_;
}
Result<void> Window::eval(const std::string& script) { VRIX_HEADLESS_OP(scripts_.push_back(script)) }
#undef VRIX_HEADLESS_OP

Result<void> Window::close() {
  thread_->check(__func__);
  std::function<void(const std::string&)> on_close;
  std::vector<std::function<void(const shell::WindowEvent&)>> handlers;
  {
    std::lock_guard l(mutex_);
    // Closing twice succeeds without a second event or record.
    if (closed_) return {};
    closed_ = true;
    options_.visible = false;
    focused_ = false;
    record("close");
    // The callbacks are copied out and run unlocked, so they can query this window. The copy of
    // on_close also survives if the callback releases the window's last owner.
    on_close = on_close_;
    handlers = handlers_;
  }
  // Handlers hear of the end before on_close runs, so the backend can still find the window by its
  // label at that point.
  for (auto& h : handlers) h(shell::WindowEvent{shell::WindowEventKind::destroyed});
  if (on_close) on_close(options_.label);
  return {};
}

bool Window::is_visible() const {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  // A window system that cannot answer: the shell counts the window as not visible.
  if (injected("is_visible")) return false;
  return options_.visible;
}
bool Window::is_focused() const {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  return focused_;
}

// Call with mutex_ held, because closed_ is read here. A failure set on the screens is reported
// ahead of a closed window.
Result<ScreenSetup> Window::query() const {
  auto setup = screens_->get();
  if (setup.query_failure) return fail(*setup.query_failure);
  if (closed_) return fail(fmt::format("window {} is closed", options_.label));
  return setup;
}

Result<double> Window::scale_factor() const {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  auto setup = VRIX_TRY(query());
  if (auto f = injected("scale_factor")) return fail(*f);
  return scale_locked(setup);
}

Result<shell::PhysicalSize> Window::inner_size() const {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  auto setup = VRIX_TRY(query());
  const double scale = scale_locked(setup);
  // With no frame to add, the stored size times the scale is the answer: 800 x 600 at 1.5 becomes
  // 1200 x 900.
  return shell::PhysicalSize{shell::to_pixel_length(options_.width * scale), shell::to_pixel_length(options_.height * scale)};
}

Result<shell::PhysicalSize> Window::outer_size() const {
  thread_->check(__func__);
  {
    // This lock has its own block because inner_size takes the same mutex again.
    std::lock_guard l(mutex_);
    if (auto f = injected("outer_size")) return fail(*f);
  }
  return inner_size();
}

Result<shell::PhysicalPosition> Window::outer_position() const {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  auto setup = VRIX_TRY(query());
  if (auto f = injected("outer_position")) return fail(*f);
  const double scale = scale_locked(setup);
  return shell::PhysicalPosition{shell::to_pixel(options_.x.value_or(0) * scale), shell::to_pixel(options_.y.value_or(0) * scale)};
}

Result<std::optional<shell::Monitor>> Window::current_monitor() const {
  thread_->check(__func__);
  {
    std::lock_guard l(mutex_);
    if (auto f = injected("current_monitor")) return fail(*f);
  }
  // Both calls lock for themselves, so the mutex must be free here. They also pass on their own
  // failures: one injected for "outer_position" or "outer_size" fails this query too.
  auto position = VRIX_TRY(outer_position());
  auto size = VRIX_TRY(outer_size());
  auto setup = screens_->get();
  // The display sharing the largest area with the window.
  auto overlap = [&](const shell::Monitor& m) {
    auto span = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
      // Length shared by two ranges, or 0 when they are apart. A window from 1800 to 2200 shares
      // 120 with a display from 0 to 1920 and 280 with one from 1920 to 3840. The 64-bit type
      // keeps sums and areas from overflowing.
      return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
    };
    return span(position.x, std::int64_t{position.x} + size.width, m.position.x, std::int64_t{m.position.x} + m.size.width) *
           span(position.y, std::int64_t{position.y} + size.height, m.position.y, std::int64_t{m.position.y} + m.size.height);
  };
  std::optional<shell::Monitor> best;
  std::int64_t best_area = 0;
  // The comparison is strict: a display with no shared area is not chosen, which leaves the result
  // empty, and on a tie the earlier display in the list wins.
  for (const auto& m : setup.monitors)
    if (auto a = overlap(m); a > best_area) {
      best_area = a;
      best = m;
    }
  return best;
}

Result<std::optional<shell::Monitor>> Window::primary_monitor() const {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  auto setup = VRIX_TRY(query());
  // An index past the end, including any index into an empty list, means there is no primary
  // display rather than a failure.
  if (setup.primary >= setup.monitors.size()) return std::optional<shell::Monitor>{};
  return std::optional<shell::Monitor>{setup.monitors[setup.primary]};
}

shell::WindowStyle Window::style() const {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  return style_;
}

void Window::on_event(std::function<void(const shell::WindowEvent&)> handler) {
  thread_->check(__func__);
  std::lock_guard l(mutex_);
  handlers_.push_back(std::move(handler));
}

shell::WindowOptions Window::options() const {
  std::lock_guard l(mutex_);
  return options_;
}
std::vector<std::string> Window::operations() const {
  std::lock_guard l(mutex_);
  return operations_;
}
std::vector<std::string> Window::scripts() const {
  std::lock_guard l(mutex_);
  return scripts_;
}
bool Window::ignores_cursor_events() const {
  std::lock_guard l(mutex_);
  return ignore_cursor_;
}

void Window::simulate(shell::WindowEventKind kind) {
  std::vector<std::function<void(const shell::WindowEvent&)>> handlers;
  {
    std::lock_guard l(mutex_);
    // The focus flag changes before the handlers run, so a handler asking is_focused gets the new
    // answer. Other kinds alter no state here: a simulated destroyed event does not close the
    // window.
    if (kind == shell::WindowEventKind::focused) focused_ = true;
    if (kind == shell::WindowEventKind::unfocused) focused_ = false;
    handlers = handlers_;
  }
  for (auto& h : handlers) h(shell::WindowEvent{kind});
}

Result<std::shared_ptr<shell::Window>> WindowBackend::create(const shell::WindowOptions& options) {
  std::lock_guard l(mutex_);
  if (fail_creation_) return fail(*fail_creation_);
  // Labels are unique among open windows; closing one erases its entry, and the label can be used
  // again.
  if (windows_.count(options.label)) return fail(fmt::format("a window labelled {} already exists", options.label));
  auto w = std::make_shared<Window>(
      options,
      [this](const std::string& label) {
        std::lock_guard l2(mutex_);
        windows_.erase(label);
      },
      screens_, journal_, thread_);
  windows_[options.label] = w;
  return std::static_pointer_cast<shell::Window>(w);
}

std::shared_ptr<shell::Window> WindowBackend::find(const std::string& label) const {
  std::lock_guard l(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> WindowBackend::labels() const {
  std::lock_guard l(mutex_);
  std::vector<std::string> out;
  for (auto& [k, v] : windows_) out.push_back(k);
  return out;
}

void WindowBackend::fail_creation(std::optional<std::string> text) {
  std::lock_guard l(mutex_);
  fail_creation_ = std::move(text);
}

// Initialisation follows the declaration order in the class: the loop supplies the window thread
// to the backend, and the backend supplies the journal to the sink.
Desktop::Desktop(std::shared_ptr<shell::EventSink> sink)
    : windows_(loop_.window_thread()), sink_(std::make_shared<JournalingSink>(std::move(sink), windows_.journal())) {}

// Call with mutex_ held, since failures_ is read. A loop that refuses posts is reported before an
// injected failure; one that merely drops them does not fail the request.
Result<void> Desktop::request(const std::string& name) {
  if (!loop_.accepts_posts()) return fail("the event loop does not take requests");
  auto it = failures_.find(name);
  if (it != failures_.end()) return fail(it->second);
  return {};
}

Result<void> Desktop::set_activation_policy(shell::ActivationPolicy policy) {
  std::lock_guard l(mutex_);
  VRIX_TRY(request("activation_policy"));
  policy_ = policy;
  journal().add(policy == shell::ActivationPolicy::regular ? "app activation-policy regular" : "app activation-policy accessory");
  return {};
}

shell::ActivationPolicy Desktop::activation_policy() const {
  std::lock_guard l(mutex_);
  return policy_;
}

Result<void> Desktop::set_application_icon(std::optional<std::span<const std::uint8_t>> png) {
  std::lock_guard l(mutex_);
  VRIX_TRY(request("application_icon"));
  // The bytes are copied because the span does not own them. An empty span stores an empty icon,
  // while no span clears it.
  if (png) icon_.emplace(png->begin(), png->end());
  else icon_.reset();
  journal().add("app " + icon_entry(png));
  return {};
}

Result<void> Desktop::hide_application() {
  std::lock_guard l(mutex_);
  VRIX_TRY(request("application_hide"));
  for (const auto& label : windows_.labels()) {
    auto w = windows_.find(label);
    // Windows already hidden are passed over, so show_application will not reveal them later.
    if (!w || !w->is_visible()) continue;
    if (auto r = w->hide(); !r) continue;  // a window closing meanwhile is no longer ours to show
    // A label can already be listed if its window was shown on its own after an earlier hide; it
    // is kept once, in its first place.
    if (std::find(hidden_by_app_.begin(), hidden_by_app_.end(), label) == hidden_by_app_.end())
      hidden_by_app_.push_back(label);
  }
  journal().add("app hide");
  return {};
}

Result<void> Desktop::show_application() {
  std::lock_guard l(mutex_);
  VRIX_TRY(request("application_show"));
  // The list is emptied as it is taken, so a second call shows nothing more. Windows closed since
  // are no longer found and are skipped, and a failing show does not stop the others.
  for (const auto& label : std::exchange(hidden_by_app_, {}))
    if (auto w = windows_.find(label)) (void)w->show();
  journal().add("app show");
  return {};
}

std::optional<std::vector<std::uint8_t>> Desktop::application_icon() const {
  std::lock_guard l(mutex_);
  return icon_;
}

void Desktop::inject_failure(const std::string& request, std::optional<std::string> text) {
  std::lock_guard l(mutex_);
  if (text) failures_[request] = std::move(*text);
  else failures_.erase(request);
}

}  // namespace vrix::headless
