#include "displays/x11_displays.hpp"

#include <fmt/format.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

namespace vrix::platform {

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type && std::string_view(type) == "wayland") return true;
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return wl && *wl;
}

namespace {

// Xlib reports protocol errors through one process-wide handler whose default ends the process.
// Ours records errors of the connection the calling thread is working with (each call opens its
// own connection) and hands every other connection's errors to the handler it replaced.
thread_local Display* t_connection = nullptr;
thread_local int t_error = 0;
XErrorHandler g_previous_handler = nullptr;

int record_error(Display* d, XErrorEvent* e) {
  if (d == t_connection) {
    if (t_error == 0) t_error = e->error_code;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(d, e) : 0;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous_handler = XSetErrorHandler(record_error); });
}

class Connection {
 public:
  explicit Connection(const std::string& name) {
    install_error_handler();
    display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display_) {
      t_connection = display_;
      t_error = 0;
    }
  }
  ~Connection() {
    if (!display_) return;
    XCloseDisplay(display_);
    t_connection = nullptr;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* get() const { return display_; }
  explicit operator bool() const { return display_ != nullptr; }
  // Waits for the server to handle every request so far; the first error since the last check.
  int sync_error() {
    XSync(display_, False);
    return std::exchange(t_error, 0);
  }

 private:
  Display* display_ = nullptr;
};

struct Monitor {
  DisplayId id = 0;
  std::string name;
  bool primary = false;
  int x = 0, y = 0, width = 0, height = 0;
};

std::string atom_name(Display* d, Atom a) {
  char* n = XGetAtomName(d, a);
  if (!n) return {};
  std::string s(n);
  XFree(n);
  return s;
}

std::vector<Monitor> monitors(Connection& c) {
  Display* d = c.get();
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  std::vector<Monitor> out;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    XRRMonitorInfo* m = XRRGetMonitors(d, root, True, &n);
    for (int i = 0; m && i < n; ++i)
      out.push_back(Monitor{static_cast<DisplayId>(m[i].name), atom_name(d, m[i].name), m[i].primary != 0, m[i].x,
                            m[i].y, m[i].width, m[i].height});
    if (m) XRRFreeMonitors(m);
  }
  if (out.empty()) {
    // A server without monitor information still has its one screen.
    out.push_back(Monitor{static_cast<DisplayId>(screen) + 1, fmt::format("Screen {}", screen), true, 0, 0,
                          DisplayWidth(d, screen), DisplayHeight(d, screen)});
  }
  // Exactly one monitor is the primary one. Servers whose outputs have none marked (Xvfb, many
  // plain setups) get the monitor at the origin, else the first; a second mark is dropped.
  auto marked = std::find_if(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
  if (marked == out.end()) {
    marked = std::find_if(out.begin(), out.end(), [](const Monitor& m) { return m.x == 0 && m.y == 0; });
    if (marked == out.end()) marked = out.begin();
  }
  for (auto it = out.begin(); it != out.end(); ++it) it->primary = it == marked;
  return out;
}

std::optional<Monitor> find_monitor(const std::string& name, DisplayId id) {
  Connection c(name);
  if (!c) return std::nullopt;
  for (auto& m : monitors(c))
    if (m.id == id) return m;
  return std::nullopt;
}

// Copies an XImage into BGRA rows. The common server format (32 bits per pixel, least significant
// byte first, 8-bit channels) is copied row by row; any other is read pixel by pixel.
DisplayImage to_bgra(XImage* img) {
  DisplayImage out;
  out.width = static_cast<std::uint32_t>(img->width);
  out.height = static_cast<std::uint32_t>(img->height);
  out.bytes_per_row = std::size_t{out.width} * 4;
  out.data.resize(out.bytes_per_row * out.height);
  const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
                      img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::uint8_t* dst = out.data.data() + y * out.bytes_per_row;
    if (direct) {
      std::memcpy(dst, img->data + std::size_t(y) * static_cast<std::size_t>(img->bytes_per_line), out.bytes_per_row);
      for (std::uint32_t x = 0; x < out.width; ++x) dst[x * 4 + 3] = 0xFF;  // depth 24 leaves alpha undefined
      continue;
    }
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
      if (!mask) return 0;
      int shift = 0;
      while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<std::uint8_t>(((pixel >> shift) & mask) * 255 / mask);
    };
    for (std::uint32_t x = 0; x < out.width; ++x) {
      unsigned long p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
      dst[x * 4 + 0] = channel(p, img->blue_mask);
      dst[x * 4 + 1] = channel(p, img->green_mask);
      dst[x * 4 + 2] = channel(p, img->red_mask);
      dst[x * 4 + 3] = 0xFF;
    }
  }
  return out;
}

// The root window's picture through a shared-memory segment; nothing when the server cannot share
// memory with us (a remote server) or refuses.
std::optional<DisplayImage> shm_grab(Connection& c, int x, int y, unsigned w, unsigned h) {
  Display* d = c.get();
  if (!XShmQueryExtension(d)) return std::nullopt;
  const int screen = DefaultScreen(d);
  XShmSegmentInfo info{};
  XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap,
                                nullptr, &info, w, h);
  if (!img) return std::nullopt;
  info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * static_cast<std::size_t>(img->height), IPC_CREAT | 0600);
  if (info.shmid < 0) {
    XDestroyImage(img);
    return std::nullopt;
  }
  info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  info.readOnly = False;
  std::optional<DisplayImage> out;
  if (info.shmaddr != reinterpret_cast<char*>(-1)) {
    const bool attached = XShmAttach(d, &info) && c.sync_error() == 0;
    // Marked for removal now, so the segment goes away with its last user whatever happens next.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (attached) {
      if (XShmGetImage(d, RootWindow(d, screen), img, x, y, AllPlanes) && c.sync_error() == 0) out = to_bgra(img);
      XShmDetach(d, &info);
      c.sync_error();
    }
    shmdt(info.shmaddr);
  } else {
    shmctl(info.shmid, IPC_RMID, nullptr);
  }
  img->data = nullptr;
  XDestroyImage(img);
  return out;
}

}  // namespace

std::expected<std::vector<DisplayId>, DisplayQueryError> X11Displays::active_displays(std::size_t max) {
  Connection c(display_name_);
  if (!c) {
    const char* env = std::getenv("DISPLAY");
    std::string which = !display_name_.empty() ? display_name_ : (env ? env : "");
    return std::unexpected(DisplayQueryError{
        kDisplayQueryFailure, which.empty() ? "no X display: DISPLAY is not set" : fmt::format("cannot open X display \"{}\"", which)});
  }
  std::vector<DisplayId> ids;
  for (auto& m : monitors(c)) {
    if (ids.size() >= max) break;
    ids.push_back(m.id);
  }
  return ids;
}

bool X11Displays::is_main(DisplayId id) {
  auto m = find_monitor(display_name_, id);
  return m && m->primary;
}

DisplayBounds X11Displays::bounds(DisplayId id) {
  auto m = find_monitor(display_name_, id);
  if (!m) return {};
  return DisplayBounds{double(m->x), double(m->y), double(m->width), double(m->height)};
}

std::vector<ScreenDescription> X11Displays::screens() {
  Connection c(display_name_);
  std::vector<ScreenDescription> out;
  if (!c) return out;
  for (auto& m : monitors(c)) out.push_back(ScreenDescription{m.id, m.name});
  return out;
}

Result<DisplayImage> X11Displays::grab(DisplayId, const DisplayBounds& rect) {
  if (wayland_session())
    return fail("Screen capture is not available in a Wayland session: the compositor does not let applications read the screen");
  Connection c(display_name_);
  if (!c) return fail("cannot open the X display to capture the screen");
  Display* d = c.get();
  const int screen = DefaultScreen(d);
  // Only the part of the rectangle that lies on the root window can be read.
  const double left = std::max(0.0, std::floor(rect.x)), top = std::max(0.0, std::floor(rect.y));
  const double right = std::min<double>(DisplayWidth(d, screen), std::floor(rect.x + rect.width));
  const double bottom = std::min<double>(DisplayHeight(d, screen), std::floor(rect.y + rect.height));
  if (!(right > left) || !(bottom > top)) return DisplayImage{};
  const int x = int(left), y = int(top);
  const auto w = unsigned(right - left), h = unsigned(bottom - top);

  if (auto img = shm_grab(c, x, y, w, h)) return std::move(*img);
  XImage* img = XGetImage(d, RootWindow(d, screen), x, y, w, h, AllPlanes, ZPixmap);
  const int error = c.sync_error();
  if (!img) {
    if (error) return fail(fmt::format("the X server refused the screen picture (error {})", error));
    return DisplayImage{};
  }
  auto out = to_bgra(img);
  XDestroyImage(img);
  return out;
}

}  // namespace vrix::platform
