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
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
// Ours records errors of the connection the calling thread is working with (a kept connection is
// used by one thread at a time, under its lock) and hands every other connection's errors to the
// handler it replaced.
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

// The root window's size as the server has it now: the size Xlib keeps in its screen record is the
// one of the connection's start, and a kept connection outlives layout changes.
std::pair<int, int> root_size(Display* d) {
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, RootWindow(d, DefaultScreen(d)), &root, &x, &y, &w, &h, &border, &depth)) return {0, 0};
  return {static_cast<int>(w), static_cast<int>(h)};
}

std::vector<Monitor> monitors(Display* d) {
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
    const auto [w, h] = root_size(d);
    out.push_back(Monitor{static_cast<DisplayId>(screen) + 1, fmt::format("Screen {}", screen), true, 0, 0, w, h});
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

bool direct_format(const XImage* img) {
  return img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
         img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
}

// Copies an XImage into BGRA rows. The common server format (32 bits per pixel, least significant
// byte first, 8-bit channels) is copied row by row; any other is read pixel by pixel.
DisplayImage to_bgra(XImage* img) {
  DisplayImage out;
  out.width = static_cast<std::uint32_t>(img->width);
  out.height = static_cast<std::uint32_t>(img->height);
  out.bytes_per_row = std::size_t{out.width} * 4;
  out.data.resize(out.bytes_per_row * out.height);
  const bool direct = direct_format(img);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::uint8_t* dst = out.data.data() + y * out.bytes_per_row;
    if (direct) {
      std::memcpy(dst, img->data + std::size_t(y) * std::size_t(img->bytes_per_line), out.bytes_per_row);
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

// Marks the kept connection dead instead of ending the process when the server goes away; Xlib
// then answers every further call on it with a failure, and the next use opens a new connection.
void connection_lost(Display*, void* dead) { *static_cast<bool*>(dead) = true; }

}  // namespace

// A shared-memory segment attached to the server, the size of one display's last grab.
struct X11Displays::Segment {
  std::weak_ptr<Kept> owner;
  std::uint64_t generation = 0;
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  unsigned width = 0, height = 0;
  bool attached = false;
  // Set while a frame reads the segment; a grab meanwhile takes a segment of its own.
  std::atomic<bool> busy{false};

  ~Segment();
};

struct X11Displays::Kept {
  std::recursive_mutex mutex;
  Display* display = nullptr;
  std::uint64_t generation = 0;  // counts the connections opened, so a segment knows its own
  bool dead = false;
  std::optional<bool> shm;       // whether the server shares memory with us, asked once per connection
  std::map<DisplayId, std::shared_ptr<Segment>> segments;

  // Under `mutex`. The connection, opened again when there is none or the last one died.
  Display* connect(const std::string& name) {
    install_error_handler();
    if (display && dead) close();
    if (!display) {
      display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
      if (!display) return nullptr;
      ++generation;
      dead = false;
      XSetIOErrorExitHandler(display, connection_lost, &dead);
    }
    t_connection = display;
    t_error = 0;
    return display;
  }

  void close() {
    segments.clear();  // detached first, while the connection is there
    if (display) XCloseDisplay(display);
    display = nullptr;
    shm.reset();
  }

  // Waits for the server to handle every request so far; the first error since the last check.
  int sync_error() {
    XSync(display, False);
    return std::exchange(t_error, 0);
  }

  bool has_shm() {
    if (!shm) shm = XShmQueryExtension(display) != 0;
    return *shm;
  }

  // A segment of `w` x `h` attached to the server, or null when the server refuses.
  std::shared_ptr<Segment> make_segment(const std::shared_ptr<Kept>& self, unsigned w, unsigned h) {
    const int screen = DefaultScreen(display);
    auto seg = std::make_shared<Segment>();
    seg->owner = self;
    seg->generation = generation;
    seg->image = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, nullptr, &seg->info, w, h);
    if (!seg->image) return nullptr;
    seg->info.shmid = shmget(IPC_PRIVATE, std::size_t(seg->image->bytes_per_line) * unsigned(seg->image->height), IPC_CREAT | 0600);
    if (seg->info.shmid < 0) return nullptr;
    void* addr = shmat(seg->info.shmid, nullptr, 0);
    // Marked for removal now, so the segment goes away with its last user whatever happens next.
    shmctl(seg->info.shmid, IPC_RMID, nullptr);
    if (addr == reinterpret_cast<void*>(-1)) return nullptr;
    seg->info.shmaddr = seg->image->data = static_cast<char*>(addr);
    seg->info.readOnly = False;
    seg->attached = XShmAttach(display, &seg->info) != 0;
    if (sync_error() != 0) seg->attached = false;  // refused: nothing to detach
    if (!seg->attached) return nullptr;
    seg->width = w;
    seg->height = h;
    return seg;
  }

  ~Kept() { close(); }
};

X11Displays::Segment::~Segment() {
  if (auto kept = owner.lock(); kept && attached) {
    std::lock_guard l(kept->mutex);
    if (kept->display && !kept->dead && kept->generation == generation) {
      t_connection = kept->display;  // an error here is this connection's, not the process's end
      XShmDetach(kept->display, &info);
      XSync(kept->display, False);
      t_error = 0;
    }
  }
  if (info.shmaddr) shmdt(info.shmaddr);
  if (image) {
    image->data = nullptr;
    XDestroyImage(image);
  }
}

X11Displays::X11Displays(std::string display_name)
    : display_name_(std::move(display_name)), kept_(std::make_shared<Kept>()) {}

X11Displays::~X11Displays() = default;

std::expected<std::vector<DisplayId>, DisplayQueryError> X11Displays::active_displays(std::size_t max) {
  std::vector<std::shared_ptr<Segment>> gone;  // destroyed after the lock is released
  std::lock_guard l(kept_->mutex);
  Display* d = kept_->connect(display_name_);
  if (!d) {
    const char* env = std::getenv("DISPLAY");
    std::string which = !display_name_.empty() ? display_name_ : (env ? env : "");
    return std::unexpected(DisplayQueryError{
        kDisplayQueryFailure, which.empty() ? "no X display: DISPLAY is not set" : fmt::format("cannot open X display \"{}\"", which)});
  }
  std::vector<DisplayId> ids;
  for (auto& m : monitors(d)) {
    if (ids.size() >= max) break;
    ids.push_back(m.id);
  }
  // A display that left the layout gives its segment back.
  for (auto it = kept_->segments.begin(); it != kept_->segments.end();) {
    if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
      gone.push_back(std::move(it->second));
      it = kept_->segments.erase(it);
    } else {
      ++it;
    }
  }
  return ids;
}

bool X11Displays::is_main(DisplayId id) {
  std::lock_guard l(kept_->mutex);
  Display* d = kept_->connect(display_name_);
  if (!d) return false;
  for (auto& m : monitors(d))
    if (m.id == id) return m.primary;
  return false;
}

DisplayBounds X11Displays::bounds(DisplayId id) {
  std::lock_guard l(kept_->mutex);
  Display* d = kept_->connect(display_name_);
  if (!d) return {};
  for (auto& m : monitors(d))
    if (m.id == id) return DisplayBounds{double(m.x), double(m.y), double(m.width), double(m.height)};
  return {};
}

std::vector<ScreenDescription> X11Displays::screens() {
  std::lock_guard l(kept_->mutex);
  std::vector<ScreenDescription> out;
  Display* d = kept_->connect(display_name_);
  if (!d) return out;
  for (auto& m : monitors(d)) out.push_back(ScreenDescription{m.id, m.name});
  return out;
}

Result<DisplayFrame> X11Displays::grab_frame(DisplayId id, const DisplayBounds& rect) {
  if (wayland_session())
    return fail("Screen capture is not available in a Wayland session: the compositor does not let applications read the screen");
  std::shared_ptr<Segment> replaced;  // destroyed after the lock is released
  std::lock_guard l(kept_->mutex);
  Display* d = kept_->connect(display_name_);
  if (!d) return fail("cannot open the X display to capture the screen");
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  // Only the part of the rectangle that lies on the root window can be read.
  const auto [root_w, root_h] = root_size(d);
  const double left = std::max(0.0, std::floor(rect.x)), top = std::max(0.0, std::floor(rect.y));
  const double right = std::min<double>(root_w, std::floor(rect.x + rect.width));
  const double bottom = std::min<double>(root_h, std::floor(rect.y + rect.height));
  if (!(right > left) || !(bottom > top)) return frame_of(DisplayImage{});
  const int x = int(left), y = int(top);
  const auto w = unsigned(right - left), h = unsigned(bottom - top);

  if (kept_->has_shm()) {
    // The display's kept segment while its size holds; a new one when the layout changed; one of
    // this grab's own when a frame still reads the kept one.
    std::shared_ptr<Segment> seg;
    bool kept = false;  // `seg` is the display's kept segment, marked busy by this grab
    auto it = kept_->segments.find(id);
    if (it != kept_->segments.end() && !it->second->busy.exchange(true)) {
      if (it->second->width == w && it->second->height == h) {
        seg = it->second;
        kept = true;
      } else {
        it->second->busy = false;
        replaced = std::move(it->second);
        kept_->segments.erase(it);
        it = kept_->segments.end();
      }
    }
    if (!seg) {
      seg = kept_->make_segment(kept_, w, h);
      if (seg && it == kept_->segments.end()) {
        seg->busy = true;
        kept_->segments[id] = seg;
        kept = true;
      }
    }
    if (seg) {
      const bool got = XShmGetImage(d, root, seg->image, x, y, AllPlanes) && kept_->sync_error() == 0;
      if (got && direct_format(seg->image)) {
        std::span<const std::uint8_t> pixels(reinterpret_cast<const std::uint8_t*>(seg->image->data),
                                             std::size_t(seg->image->bytes_per_line) * h);
        const std::size_t stride = std::size_t(seg->image->bytes_per_line);
        // The frame holds the segment; giving the frame up frees the segment for the next grab.
        std::shared_ptr<const void> hold(static_cast<const void*>(seg.get()),
                                         [seg, kept](const void*) { if (kept) seg->busy = false; });
        return DisplayFrame{w, h, stride, pixels, std::move(hold)};
      }
      std::optional<DisplayImage> converted;
      if (got) converted = to_bgra(seg->image);
      if (kept) seg->busy = false;
      if (converted) return frame_of(std::move(*converted));
    }
  }
  XImage* img = XGetImage(d, root, x, y, w, h, AllPlanes, ZPixmap);
  const int error = kept_->sync_error();
  if (!img) {
    if (error) return fail(fmt::format("the X server refused the screen picture (error {})", error));
    return frame_of(DisplayImage{});
  }
  auto out = to_bgra(img);
  XDestroyImage(img);
  return frame_of(std::move(out));
}

Result<DisplayImage> X11Displays::grab(DisplayId id, const DisplayBounds& rect) {
  auto frame = VRIX_TRY(grab_frame(id, rect));
  DisplayImage out;
  if (frame.pixels.empty()) return out;
  out.width = frame.width;
  out.height = frame.height;
  out.bytes_per_row = std::size_t{out.width} * 4;
  out.data.resize(out.bytes_per_row * out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::uint8_t* dst = out.data.data() + y * out.bytes_per_row;
    std::memcpy(dst, frame.pixels.data() + y * frame.bytes_per_row, out.bytes_per_row);
    for (std::uint32_t x = 0; x < out.width; ++x) dst[x * 4 + 3] = 0xFF;  // depth 24 leaves alpha undefined
  }
  return out;
}

}  // namespace vrix::platform
