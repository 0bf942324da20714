// Global shortcuts on X11: each key combination is grabbed on the root window of a display
// connection of our own, once for every state of the lock modifiers (Caps Lock, Num Lock) so that
// they do not get in the way, and the key events of that connection are read on a thread of ours.
//
// Every Xlib call on the connection is made under one mutex; the reader thread waits in poll()
// without holding it. A grab that another client already holds fails with BadAccess, which the
// error handler installed around the grab turns into the error text.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include "base/log.hpp"
#include "shortcuts/shortcut_backend.hpp"

namespace vrix::platform {

namespace {

constexpr const char* kTarget = "app_lib::shortcuts";

struct KeyName {
  std::string_view name;
  KeySym sym;
};

constexpr std::array<KeyName, 21> kNamedKeys{{
    {"Up", XK_Up},         {"Down", XK_Down},         {"Left", XK_Left},       {"Right", XK_Right},
    {"Space", XK_space},   {"Enter", XK_Return},      {"Tab", XK_Tab},         {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace}, {"Delete", XK_Delete}, {"Insert", XK_Insert}, {"Home", XK_Home},
    {"End", XK_End},       {"PageUp", XK_Prior},      {"PageDown", XK_Next},   {"Plus", XK_plus},
    {"-", XK_minus},       {"=", XK_equal},           {",", XK_comma},         {".", XK_period},
    {"/", XK_slash},
}};

KeySym keysym_of(const std::string& key) {
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + static_cast<KeySym>(key[0] - 'A');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + static_cast<KeySym>(key[0] - '0');
  if (key == ";") return XK_semicolon;
  if (key == "'") return XK_apostrophe;
  if (key.size() >= 2 && key[0] == 'F') return XK_F1 + static_cast<KeySym>(std::atoi(key.c_str() + 1) - 1);
  for (const auto& k : kNamedKeys)
    if (k.name == key) return k.sym;
  return NoSymbol;
}

unsigned int x_modifiers(std::uint8_t m) {
  unsigned int x = 0;
  if (m & kShift) x |= ShiftMask;
  if (m & kControl) x |= ControlMask;
  if (m & kAlt) x |= Mod1Mask;
  if (m & kSuper) x |= Mod4Mask;
  return x;
}

constexpr unsigned int kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
constexpr std::array<unsigned int, 4> kLockVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// The error of the grab in progress; Xlib's error handler has no user data, and grabs are
// serialised by the backend's mutex and this one.
std::mutex g_error_mutex;
int g_last_error = 0;
int record_error(Display*, XErrorEvent* e) {
  g_last_error = e->error_code;
  return 0;
}

class X11ShortcutBackend final : public ShortcutBackend {
 public:
  explicit X11ShortcutBackend(Display* display) : display_(display) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    root_ = DefaultRootWindow(display_);
    // Key releases are reported as releases, not as auto-repeat release/press pairs.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    reader_ = std::thread([this] { read_events(); });
  }

  ~X11ShortcutBackend() override {
    stopping_ = true;
    if (wake_[1] >= 0) (void)::write(wake_[1], "x", 1);
    if (reader_.joinable()) reader_.join();
    {
      std::lock_guard l(mutex_);
      for (auto& [combo, grab] : grabs_) ungrab_locked(grab);
      XCloseDisplay(display_);
    }
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }

  Result<void> grab(const KeyCombo& combo) override {
    KeySym sym = keysym_of(combo.key);
    std::lock_guard l(mutex_);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (code == 0) return fail("the key " + combo.key + " has no key code on this keyboard");
    Grab g{code, x_modifiers(combo.modifiers)};
    std::lock_guard e(g_error_mutex);
    XSync(display_, False);
    g_last_error = 0;
    auto previous = XSetErrorHandler(record_error);
    for (unsigned int lock : kLockVariants) XGrabKey(display_, code, g.modifiers | lock, root_, False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    int error = g_last_error;
    if (error != 0) {
      ungrab_locked(g);
      XSync(display_, False);
    }
    XSetErrorHandler(previous);
    if (error == BadAccess) return fail("the key combination " + to_string(combo) + " is held by another program");
    if (error != 0) return fail("the key combination " + to_string(combo) + " cannot be grabbed (X error " + std::to_string(error) + ")");
    grabs_[combo] = g;
    return {};
  }

  Result<void> ungrab(const KeyCombo& combo) override {
    std::lock_guard l(mutex_);
    auto it = grabs_.find(combo);
    if (it == grabs_.end()) return {};
    ungrab_locked(it->second);
    XFlush(display_);
    grabs_.erase(it);
    return {};
  }

  void set_listener(ShortcutListener listener) override {
    std::lock_guard l(listener_mutex_);
    listener_ = std::move(listener);
  }

 private:
  struct Grab {
    KeyCode code;
    unsigned int modifiers;
  };

  void ungrab_locked(const Grab& g) {
    for (unsigned int lock : kLockVariants) XUngrabKey(display_, g.code, g.modifiers | lock, root_);
  }

  void read_events() {
    int fd = ConnectionNumber(display_);
    while (!stopping_) {
      std::vector<std::pair<KeyCombo, ShortcutState>> fired;
      {
        std::lock_guard l(mutex_);
        while (XPending(display_) > 0) {
          XEvent ev;
          XNextEvent(display_, &ev);
          if (ev.type != KeyPress && ev.type != KeyRelease) continue;
          KeyCode code = static_cast<KeyCode>(ev.xkey.keycode);
          if (ev.type == KeyRelease) {
            // The modifiers may be let go first, so a release belongs to whatever its key pressed.
            if (auto it = down_.find(code); it != down_.end()) {
              fired.emplace_back(it->second, ShortcutState::released);
              down_.erase(it);
            }
            continue;
          }
          unsigned int mods = ev.xkey.state & kRelevant;
          for (const auto& [combo, g] : grabs_)
            if (g.code == code && g.modifiers == mods) {
              fired.emplace_back(combo, ShortcutState::pressed);
              down_[code] = combo;
            }
        }
      }
      if (!fired.empty()) {
        ShortcutListener listener;
        {
          std::lock_guard l(listener_mutex_);
          listener = listener_;
        }
        if (listener)
          for (auto& [combo, state] : fired) listener(combo, state);
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      (void)::poll(fds, wake_[0] >= 0 ? 2 : 1, 500);
    }
  }

  Display* display_;
  Window root_;
  std::mutex mutex_;  // every Xlib call on display_
  std::map<KeyCombo, Grab> grabs_;
  std::map<KeyCode, KeyCombo> down_;  // grabbed keys pressed and not yet released
  std::mutex listener_mutex_;
  ShortcutListener listener_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};

}  // namespace

std::shared_ptr<ShortcutBackend> open_x11_shortcut_backend(const std::string& name) {
  if (name.empty()) return nullptr;
  Display* display = XOpenDisplay(name.c_str());
  if (!display) {
    log::warn(kTarget, "[shortcuts] cannot open the display {}; global shortcuts stay inside the program", name);
    return nullptr;
  }
  return std::make_shared<X11ShortcutBackend>(display);
}

}  // namespace vrix::platform
