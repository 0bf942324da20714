// The newcomer's road with the real program under the private X display: the welcome over the whole
// screen, the sign-in window, the stand-in service's sign-in page handing its link back through a
// second launch (as the link handler does), then the bar-sized main window at the centre. Runs on
// its own, without the in-process desktop of the other end-to-end tests, whose windows would sit
// over the program's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "../support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern "C" char** environ;

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits (polling the outside world, which has no event to wait on) until `f` holds.
bool eventually(const std::function<bool()>& f, std::chrono::milliseconds limit = 30s) {
  return vrix::test::wait_until(f, limit, 50ms);
}

struct Geometry {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

// The viewable top-level X window of the program whose line in the window tree holds `needle`.
std::optional<Geometry> window_with(const std::string& needle) {
  std::string tree = run_output("xwininfo -root -tree 2>/dev/null");
  for (auto pos = tree.find(needle); pos != std::string::npos; pos = tree.find(needle, pos + 1)) {
    auto start = tree.rfind('\n', pos) + 1;
    auto end = tree.find('\n', pos);
    std::string line = tree.substr(start, end - start);
    if (line.find("(\"vrix\"") == std::string::npos) continue;
    std::string id;
    std::istringstream(line) >> id;
    std::string info = run_output("xwininfo -id " + id + " 2>/dev/null");
    Geometry g;
    g.id = std::stoul(id, nullptr, 16);
    auto field = [&](const char* name) {
      std::smatch m;
      std::regex re(std::string(name) + ":\\s+(-?\\d+)");
      return std::regex_search(info, m, re) ? std::stoi(m[1]) : 0;
    };
    g.x = field("Absolute upper-left X");
    g.y = field("Absolute upper-left Y");
    g.width = field("Width");
    g.height = field("Height");
    g.viewable = info.find("Map State: IsViewable") != std::string::npos;
    if (g.viewable) return g;
  }
  return std::nullopt;
}

// The top-level X window of the program titled `title`.
std::optional<Geometry> window_titled(const std::string& title) { return window_with("\"" + title + "\": (\"vrix\""); }

// The rectangles of the window's input shape: the area where it takes the pointer (the window's own
// rectangle when it has none of its own, none at all when it lets every click through).
std::optional<int> input_shape_rectangles(unsigned long id) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  int event_base = 0, error_base = 0, count = -1, ordering = 0;
  if (XShapeQueryExtension(display, &event_base, &error_base)) {
    if (XRectangle* rects = XShapeGetRectangles(display, id, ShapeInput, &count, &ordering)) XFree(rects);
  }
  XCloseDisplay(display);
  return count < 0 ? std::nullopt : std::optional(count);
}

struct Process {
  pid_t pid = 0;
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& out) {
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    if (posix_spawn(&pid, a[0], &files, nullptr, a.data(), e.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&files);
  }
  // Waits for the end; the exit code, or nothing when it did not end in time.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    int status = 0;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms))
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    return std::nullopt;
  }
  void stop() {
    if (!pid) return;
    kill(pid, SIGTERM);
    if (!wait(10s)) {
      kill(pid, SIGKILL);
      wait(5s);
    }
  }
  ~Process() { stop(); }
};

class OnboardingRoad : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY is not set)";
    dir = fs::temp_directory_path() / ("vrix-road-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    shots = fs::path(VRIX_BINARY_DIR) / "artefacts" / "onboarding-road";
    fs::create_directories(shots);
    standin.emplace(std::vector<std::string>{std::string(VRIX_BINARY_DIR) + "/tools/standin/vrix-standin", "--port", "0",
                                             "--token", kToken},
                    std::vector<std::string>{}, dir / "standin.out");
    ASSERT_TRUE(eventually([&] { return read_file(dir / "standin.out").find('\n') != std::string::npos; }, 10s));
    auto out = read_file(dir / "standin.out");
    api = out.substr(0, out.find('\n'));
  }
  void TearDown() override {
    program.reset();
    standin.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::vector<std::string> env(bool with_token = false) const {
    std::vector<std::string> e = {
        "XDG_DATA_HOME=" + (dir / "data").string(), "XDG_STATE_HOME=" + (dir / "state").string(),
        "XDG_CACHE_HOME=" + (dir / "cache").string(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
        std::string("DISPLAY=") + std::getenv("DISPLAY"), "LSAN_OPTIONS=detect_leaks=0", "VRIX_API_URL_DEV=" + api,
        "VRIX_DEV_OPENER_LOG=" + (dir / "opener.log").string(), "VRIX_DEV_KEYCHAIN=memory", "VRIX_DEV_FAKE_AUDIO=tone"};
    if (const char* home = std::getenv("HOME")) e.push_back(std::string("HOME=") + home);
    if (with_token) e.push_back(std::string("VRIX_DEV_AUTH_TOKEN=") + kToken);
    return e;
  }
  void start(bool with_token = false, const std::vector<std::string>& more_env = {}) {
    auto e = env(with_token);
    e.insert(e.end(), more_env.begin(), more_env.end());
    program.emplace(std::vector<std::string>{exe()}, e, dir / "program.log");
    ASSERT_NE(program->pid, 0);
  }
  static std::string exe() { return std::string(VRIX_BINARY_DIR) + "/src/vrix"; }
  void shot(const std::string& name) { run_output("import -window root '" + (shots / (name + ".png")).string() + "' 2>/dev/null"); }
  // The X screen's size, from the root window.
  static std::pair<int, int> screen() {
    std::string info = run_output("xwininfo -root 2>/dev/null");
    std::smatch w, h;
    std::regex_search(info, w, std::regex("Width:\\s+(\\d+)"));
    std::regex_search(info, h, std::regex("Height:\\s+(\\d+)"));
    return {std::stoi(w[1]), std::stoi(h[1])};
  }
  bool bar_at_centre() {
    auto [sw, sh] = screen();
    auto g = window_titled("Vrix");
    return g && g->width == 420 && g->height == 58 && g->x == (sw - 420) / 2 && g->y == (sh - 58) / 2;
  }

  static constexpr const char* kToken = "e2e-road-token";
  fs::path dir, shots;
  std::string api;
  std::optional<Process> standin, program;
};

TEST_F(OnboardingRoad, FromFirstLaunchToTheBarAndStraightToTheBarAfterARestart) {
  start();
  auto [sw, sh] = screen();
  // The welcome covers the screen.
  ASSERT_TRUE(eventually([&] {
    auto g = window_titled("Vrix");
    return g && g->width == sw && g->height == sh;
  })) << read_file(dir / "program.log");
  std::this_thread::sleep_for(2500ms);  // the button fades in after 1.5 s; the picture is for people
  shot("1-welcome");

  // Enter continues the welcome (the pointer gives the window the keyboard without a window manager).
  run_output("xdotool mousemove " + std::to_string(sw / 2) + " 40 key Return");
  ASSERT_TRUE(eventually([&] { return window_titled("Sign in").has_value(); })) << read_file(dir / "program.log");
  EXPECT_FALSE(window_titled("Vrix")) << "the main window hides behind the sign-in window";
  auto settings = nlohmann::json::parse(read_file(dir / "data" / "app.vrix.desktop" / "vrix-settings.json"), nullptr, false);
  EXPECT_EQ(settings.value("completedTutorialRevision", 0), 1) << settings.dump();
  std::this_thread::sleep_for(1s);
  shot("2-sign-in");

  // "Sign in" is the window's first control.
  // The page may still be loading on a busy machine: the keys are pressed again until the browser is
  // asked for (a press while the sign-in waits does nothing).
  auto auth = *window_titled("Sign in");
  auto opened = [&] { return fs::exists(dir / "opener.log") && !read_file(dir / "opener.log").empty(); };
  for (int i = 0; i < 10 && !opened(); ++i) {
    run_output("xdotool mousemove " + std::to_string(auth.x + 10) + " " + std::to_string(auth.y + 10) + " key Tab key Return");
    eventually(opened, 3s);
  }
  ASSERT_TRUE(opened()) << read_file(dir / "program.log");
  std::string address = read_file(dir / "opener.log");
  address = address.substr(0, address.find('\n'));
  ASSERT_EQ(address.rfind(api + "/signin", 0), 0u) << address;
  std::this_thread::sleep_for(500ms);
  shot("3-waiting-for-the-browser");

  // The page's link, handed to a second launch as the system's link handler would.
  std::string page = run_output("curl -s '" + address + "'");
  std::smatch link;
  ASSERT_TRUE(std::regex_search(page, link, std::regex("href=\"(vrix://auth[^\"]*)\""))) << page;
  std::string deep = std::regex_replace(link[1].str(), std::regex("&amp;"), "&");
  Process second({exe(), deep}, env(), dir / "second.log");
  EXPECT_EQ(second.wait(30s), std::optional<int>(0)) << read_file(dir / "second.log");

  ASSERT_TRUE(eventually([&] { return !window_titled("Sign in") && bar_at_centre(); })) << read_file(dir / "program.log");
  shot("4-signed-in-bar");

  // A restart: the tutorial stays done and the session is there, so the bar comes at once.
  program.reset();
  start(true);
  const bool at_centre = eventually([&] { return bar_at_centre(); });
  shot("5-restart-bar");
  ASSERT_TRUE(at_centre) << read_file(dir / "program.log") << run_output("xwininfo -root -tree");
  EXPECT_FALSE(window_titled("Sign in"));
}

// A made-up notch 200 points wide at x 800: the notch window hangs from the screen's top edge,
// centred under it, and lets every click through to what lies below.
TEST_F(OnboardingRoad, AMadeUpNotchGetsAClickThroughWindowCentredUnderIt) {
  start(false, {"VRIX_DEV_NOTCH=800,200"});
  std::optional<Geometry> notch;
  ASSERT_TRUE(eventually([&] { return (notch = window_with(" 400x80+")).has_value(); }))
      << read_file(dir / "program.log") << run_output("xwininfo -root -tree");
  EXPECT_EQ(notch->x, 800 + 200 / 2 - 400 / 2);
  EXPECT_EQ(notch->y, 0);
  // The click-through is set right after the window shows.
  std::optional<int> rects;
  EXPECT_TRUE(eventually([&] { return (rects = input_shape_rectangles(notch->id)) == std::optional(0); }, 10s))
      << (rects ? std::to_string(*rects) : "no shape extension");
  // The picture is for people: the (see-through) notch window over the welcome once that has drawn.
  eventually([&] { return window_titled("Vrix").has_value(); }, 10s);
  std::this_thread::sleep_for(2s);
  shot("notch-window");
}

}  // namespace
