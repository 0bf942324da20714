// The X11 backend against a real X server (the private Xvfb of the test run).
#include "displays/x11_displays.hpp"

#include <cstdlib>
#include <filesystem>

#include "screen_capture_harness.hpp"
#include "capture/screen_capture.hpp"

// Last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace vrix {
namespace {

using test::answer_error;
using test::answer_value;

// A test application whose displays are the X server's.
test::TestApp x11_app(std::string display_name = {}) {
  return test::TestApp(test::TestAppOptions{.platform = [display_name](platform::Platform& p, shell::Application&) {
    p.displays = std::make_shared<platform::X11Displays>(display_name);
  }});
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class X11Displays : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (DISPLAY is not set); scripts/test starts an Xvfb";
    x_ = XOpenDisplay(nullptr);
    if (!x_) GTEST_SKIP() << "cannot open the X display " << display;
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
  }

  // Paints the root window red with a blue square at its top-left corner.
  void paint_root() {
    const int screen = DefaultScreen(x_);
    const Window root = RootWindow(x_, screen);
    XSetWindowBackground(x_, root, 0xFF0000);
    XClearWindow(x_, root);
    GC gc = XCreateGC(x_, root, 0, nullptr);
    XSetSubwindowMode(x_, gc, IncludeInferiors);
    XSetForeground(x_, gc, 0x0000FF);
    XFillRectangle(x_, root, gc, 0, 0, 400, 300);
    XFreeGC(x_, gc);
    XSync(x_, False);
  }

  Display* x_ = nullptr;
};

TEST_F(X11Displays, ListsTheServersScreenWithItsNameAndSize) {
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  auto t = x11_app();
  auto list = answer_value(t.invoke("list_capture_monitors"));
  ASSERT_EQ(list.size(), 1u) << list.dump();
  const auto& m = list[0];
  EXPECT_EQ(m["width"], DisplayWidth(x_, DefaultScreen(x_)));
  EXPECT_EQ(m["height"], DisplayHeight(x_, DefaultScreen(x_)));
  const std::string name = m["name"];
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find("Unknown Monitor"), std::string::npos) << name;
  EXPECT_TRUE(m["id"].is_number_unsigned());
  // Xvfb marks no output primary; the only screen is the primary one all the same.
  EXPECT_EQ(m["primary"], true);
}

TEST_F(X11Displays, CapturesTheScreenAsAJpegOfItsSizeWithItsColours) {
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv x11_session("XDG_SESSION_TYPE", "x11");
  paint_root();
  auto t = x11_app();
  auto a = t.invoke("capture_screen");
  ASSERT_TRUE(a.ok) << a.value.text;
  const std::string url = answer_value(a);
  const int w = DisplayWidth(x_, DefaultScreen(x_)), h = DisplayHeight(x_, DefaultScreen(x_));
  const auto scaled = capture::scaled_frame_size(w, h);
  ASSERT_EQ(test::jpeg_size(url), (std::pair<int, int>(scaled.width, scaled.height)));

  auto bytes = *base64::decode(std::string_view(url).substr(std::strlen(capture::kJpegDataUrlPrefix)));
  tjhandle d = tjInitDecompress();
  std::vector<std::uint8_t> rgb(std::size_t(scaled.width) * scaled.height * 3);
  ASSERT_EQ(tjDecompress2(d, bytes.data(), bytes.size(), rgb.data(), scaled.width, 0, scaled.height, TJPF_RGB, 0), 0);
  tjDestroy(d);
  auto px = [&](int x, int y) { return &rgb[(std::size_t(y) * scaled.width + x) * 3]; };
  const std::uint8_t* blue = px(100, 100);
  const std::uint8_t* red = px(scaled.width - 100, scaled.height - 100);
  EXPECT_LT(blue[0], 20);
  EXPECT_LT(blue[1], 20);
  EXPECT_GT(blue[2], 235);
  EXPECT_GT(red[0], 235);
  EXPECT_LT(red[1], 20);
  EXPECT_LT(red[2], 20);
  // A monitor chosen by its listed id gives the same screen.
  auto list = answer_value(t.invoke("list_capture_monitors"));
  auto& rt = t.app().runtime();
  const std::uint32_t id = list[0]["id"];
  auto by_id = rt.block_on(capture::run_screen_capture(t.app(), id));
  ASSERT_TRUE(by_id) << by_id.error();
  EXPECT_EQ(test::jpeg_size(*by_id), (std::pair<int, int>(scaled.width, scaled.height)));
}

TEST(X11DisplaysWithoutServer, AnUnreachableDisplayFailsTheQueryWithItsCode) {
  auto t = x11_app(":987");
  EXPECT_EQ(answer_error(t.invoke("list_capture_monitors")), "CGGetActiveDisplayList failed: CGError(1001)");
  EXPECT_EQ(answer_error(t.invoke("capture_screen")), "CGGetActiveDisplayList failed: CGError(1001)");
}

TEST(X11DisplaysWithoutServer, AWaylandSessionRefusesTheGrabWithAClearText) {
  ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
  platform::X11Displays displays(":987");
  auto r = displays.grab(1, platform::DisplayBounds{0, 0, 100, 100});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("not available in a Wayland session"), std::string::npos) << r.error();
}

// Fills the whole root window with one colour (0xRRGGBB) and waits for the server to draw it.
void fill_root(Display* x, unsigned long rgb) {
  const Window root = RootWindow(x, DefaultScreen(x));
  XSetWindowBackground(x, root, rgb);
  XClearWindow(x, root);
  XSync(x, False);
}

// The first pixel of a frame as 0xRRGGBB.
unsigned long first_pixel(const platform::DisplayFrame& f) {
  using Px = unsigned long;
  return (Px{f.pixels[2]} << 16) | (Px{f.pixels[1]} << 8) | Px{f.pixels[0]};
}

TEST_F(X11Displays, KeepsTheSegmentBetweenGrabsAndNeverOverwritesAHeldFrame) {
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv x11_session("XDG_SESSION_TYPE", "x11");
  platform::X11Displays displays;
  auto ids = displays.active_displays(platform::kMaxActiveDisplays);
  ASSERT_TRUE(ids && !ids->empty());
  const auto id = ids->front();
  const auto bounds = displays.bounds(id);

  fill_root(x_, 0xFF0000);
  const std::uint8_t* kept = nullptr;
  {
    auto a = displays.grab_frame(id, bounds);
    ASSERT_TRUE(a && !a->pixels.empty()) << (a ? "no pixels" : a.error());
    kept = a->pixels.data();
  }
  auto again = displays.grab_frame(id, bounds);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pixels.data(), kept) << "a second grab of the same size made a new segment";
  EXPECT_EQ(first_pixel(*again), 0xFF0000u);

  // While `again` is held, the screen changes and is grabbed once more: the new picture goes
  // elsewhere and the held one keeps what it showed.
  fill_root(x_, 0x0000FF);
  auto while_held = displays.grab_frame(id, bounds);
  ASSERT_TRUE(while_held);
  EXPECT_NE(while_held->pixels.data(), again->pixels.data());
  EXPECT_EQ(first_pixel(*while_held), 0x0000FFu);
  EXPECT_EQ(first_pixel(*again), 0xFF0000u);

  // Another size (a changed layout) gets a segment of that size.
  platform::DisplayBounds half{0, 0, bounds.width / 2, bounds.height / 2};
  again = {};
  while_held = {};
  auto smaller = displays.grab_frame(id, half);
  ASSERT_TRUE(smaller);
  EXPECT_EQ(smaller->width, std::uint32_t(bounds.width / 2));
  EXPECT_EQ(smaller->height, std::uint32_t(bounds.height / 2));
  EXPECT_GE(smaller->pixels.size(), std::size_t{smaller->bytes_per_row} * smaller->height);
  EXPECT_EQ(first_pixel(*smaller), 0x0000FFu);

  // The copying grab gives the same picture with a defined alpha.
  auto copy = displays.grab(id, bounds);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->width, std::uint32_t(bounds.width));
  EXPECT_EQ(copy->data[3], 0xFF);
  EXPECT_EQ(copy->data[0], 0xFF);  // blue
}

TEST_F(X11Displays, OneConnectionServesEveryCallAndGrab) {
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv x11_session("XDG_SESSION_TYPE", "x11");
  // Every X connection is a socket of this process: a call or grab that opened its own would show.
  auto sockets = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      auto target = std::filesystem::read_symlink(e.path(), ec).string();
      if (!ec && target.rfind("socket:", 0) == 0) ++n;
    }
    return n;
  };
  platform::X11Displays displays;
  auto ids = displays.active_displays(platform::kMaxActiveDisplays);
  ASSERT_TRUE(ids && !ids->empty());
  const int after_first = sockets();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(displays.active_displays(platform::kMaxActiveDisplays));
    displays.is_main(ids->front());
    displays.screens();
    auto f = displays.grab_frame(ids->front(), displays.bounds(ids->front()));
    ASSERT_TRUE(f);
    EXPECT_EQ(sockets(), after_first) << "call round " << i;
  }
}

}  // namespace
}  // namespace vrix
