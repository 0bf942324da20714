// The real program's desktop under a private X display: GTK windows, WebKit pages served from the
// embedded table, the bridge between them. One application serves every test of this file, since
// GTK belongs to the one thread that initialised it.
#include "gtk/gtk_desktop.hpp"

#include <gtest/gtest.h>

#include <cairo.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app.hpp"
#include "audio/fake_audio_input.hpp"
#include "desktop/dock_preferences.hpp"
#include "desktop/small_windows.hpp"
#include "desktop/window_appearance.hpp"
#include "dispatcher.hpp"
#include "generated_context.hpp"
#include "opener/url_opener.hpp"
#include "run_events.hpp"
#include "realtime/realtime_state.hpp"
#include "realtime_route.hpp"
#include "realtime_server.hpp"
#include "server.hpp"
#include "shell/assets.hpp"
#include "service.hpp"
#include "shared_desktop.hpp"
#include "shortcuts/shortcut_backend.hpp"
#include "sent_event.hpp"
#include "test_app.hpp"
#include "wait.hpp"

const vrix::shell::AssetTable& vrix_ui_assets();

namespace vrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Desktop {
  fs::path dir;
  std::shared_ptr<gtk::Desktop> desktop;
  std::shared_ptr<shell::Application> app;
  std::shared_ptr<platform::RecordingUrlOpener> opener = std::make_shared<platform::RecordingUrlOpener>();
  // Names of the calls that reached the application's command handler (the page's own start-up calls
  // among them).
  std::mutex handled_mutex;
  std::vector<std::string> handled;
  std::vector<std::string> handled_names() {
    std::lock_guard l(handled_mutex);
    return handled;
  }
  std::shared_ptr<standin::RealtimeSecrets> page_secrets = std::make_shared<standin::RealtimeSecrets>();
  std::unique_ptr<standin::RealtimeServer> page_realtime;
  // The stand-ins the program is configured with for its whole run: the product service (each test
  // installs the routes it needs) and the realtime service of the listen session.
  std::unique_ptr<standin::Server> service = std::make_unique<standin::Server>(0);
  std::shared_ptr<standin::RealtimeSecrets> listen_secrets = std::make_shared<standin::RealtimeSecrets>();
  std::unique_ptr<standin::RealtimeServer> listen_realtime;
  // The development token the program starts with: a returning user.
  static constexpr const char* kDevToken = "e2e-returning-user";
  std::string page_realtime_by_name() const { return "wss://localhost:" + std::to_string(page_realtime->port()); }
  std::thread main;
  std::promise<void> ready;
  std::promise<void> ended;

  Desktop() {
    dir = fs::temp_directory_path() / fs::path("vrix-gtk-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The program's files and its single-instance socket stay in this run's folder, so parallel
    // runs neither share databases nor hand over to each other.
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    // A returning user: the tutorial done, a session, a microphone; the main window's onboarding
    // then goes straight through to the bar.
    fs::create_directories(dir / "data" / generated_context().identifier);
    std::ofstream(dir / "data" / generated_context().identifier / "vrix-settings.json") << R"({"completedTutorialRevision":1})";
    gtk::DesktopOptions o;
    o.website_data_dir = (dir / "webview").string();
    o.website_cache_dir = (dir / "cache").string();
    // The pages' environment as the program makes it in development, with a realtime stand-in of
    // the pages' own (the web context reads it once, when it is made).
    page_realtime = std::make_unique<standin::RealtimeServer>(dir / "page-realtime-ca.pem", page_secrets);
    Config page_config;
    page_config.realtime_url = page_realtime->origin();
    page_config.ca_file = page_realtime->ca_file().string();
    apply_page_environment(o, page_config);
    // The same stand-in under the other name its certificate carries: the content-security policy
    // lets the pages try it, so only the certificate's trust decides there.
    o.connect_origins.push_back(page_realtime_by_name());
    auto icon = desktop::still_icon_png();
    o.icon_png.assign(icon.begin(), icon.end());
    desktop = std::make_shared<gtk::Desktop>(o);
    auto builder = application_builder([this](shell::Application& a) {
      auto p = test::test_platform(a);
      p.opener = opener;
      // The global shortcuts as the program has them: key grabs on the test display.
      const char* display = std::getenv("DISPLAY");
      if (auto keys = platform::open_x11_shortcut_backend(display ? display : "")) p.shortcuts = keys;
      // The microphone: the fake tone source (VRIX_DEV_FAKE_AUDIO=tone in the program).
      platform::audio::FakeAudioScript tone;
      tone.source = platform::audio::FakeAudioScript::Source::tone;
      p.audio_input = std::make_shared<platform::audio::FakeAudioInput>(tone);
      return p;
    });
    builder.invoke_handler([this](shell::CommandCall& call) {
      {
        std::lock_guard l(handled_mutex);
        handled.push_back(call.name);
      }
      if (call.name == "get_microphone_status") return call.answer.send(shell::CommandAnswer::success(json::Text::string("granted")));
      return invoke_dispatcher(call);
    });
    listen_realtime = std::make_unique<standin::RealtimeServer>(dir / "realtime-ca.pem", listen_secrets);
    Config config;
    config.data_home = (dir / "data").string();
    config.state_home = (dir / "state").string();
    config.runtime_dir = (dir / "run").string();
    config.auth_token = kDevToken;
    config.api_url = service->base_url();
    config.realtime_url = listen_realtime->origin();
    config.ca_file = listen_realtime->ca_file().string();
    builder.environment(std::move(config));
    auto built = builder.build(generated_context(), desktop);
    if (!built) throw std::runtime_error(built.error().text);
    app = *built;
    desktop->attach(app);
    main = std::thread([this, builder = std::move(builder)]() mutable {
      builder.run(app, [this](shell::Application& a, const shell::RunEvent& e) {
        on_run_event(a, e);
        if (e.kind == shell::RunEventKind::ready) ready.set_value();
      });
      ended.set_value();
      // WebKit cannot see the thread of its run loop end (it waits for itself in the thread's exit);
      // the real program ends the process from this thread instead. Here it parks until the end.
      for (;;) std::this_thread::sleep_for(1h);
    });
    if (ready.get_future().wait_for(30s) != std::future_status::ready) throw std::runtime_error("no ready event");
    // Onboarding ends with the bar; the tests start from the main window's first size.
    const bool at_the_bar = test::wait_until(
        [&] {
          // Its intro played: the bar stands as it stays. (Before the signed-in state has loaded it
          // is hidden, and opaque only because no one is signed in yet.)
          auto r = page("main",
                        "const h = document.querySelector('[data-screen=hub]');"
                        "return !!h && h.style.visibility === 'visible' && h.style.opacity === '1' && !h.classList.contains('hud-intro');");
          return r && *r == "true";
        },
        30s, 50ms);
    if (!at_the_bar) throw std::runtime_error("the main window's onboarding did not reach the bar");
    auto w = app->windows().find("main");
    // The bar is shown once it has painted.
    if (!test::wait_until([&] { return app->main_thread().call([&] { return w->is_visible(); }); }, 10s, 25ms))
      throw std::runtime_error("the main window did not show");
    app->main_thread().call([&] { return w->set_size(1200, 800); });
    const bool sized = test::wait_until(
        [&] {
          auto size = app->main_thread().call([&] { return w->outer_size(); });
          return size && size->width == 1200 && size->height == 800;
        },
        5s, 25ms);
    if (!sized) throw std::runtime_error("the main window did not take the size 1200 x 800");
    // And the page has been laid out and drawn at that size.
    const bool laid_out = test::wait_until(
        [&] {
          auto r = page("main", "await new Promise(r => setTimeout(r, 50)); return innerWidth === 1200 && innerHeight === 800;");
          return r && *r == "true";
        },
        20s);
    if (!laid_out) throw std::runtime_error("the main page was not laid out at 1200 x 800");
  }
  ~Desktop() {
    page_realtime->stop();
    app->request_exit(0);
    ended.get_future().wait_for(30s);
    main.detach();
    app->runtime().shutdown(2s);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs `f` on the main thread and waits for it.
  template <class F>
  auto on_main(F f) {
    return app->main_thread().call(std::move(f));
  }

  // The JSON result of an async function body run in the page of `label`, once it has loaded.
  Result<std::string> page(const std::string& label, const std::string& script) {
    // The entry module may still be on its way when the load has finished, and the page renders
    // (and subscribes to its events) only once its language is loaded.
    std::string body =
        "for (let i = 0; i < 400 && !(window.__vrix_bridge__ && document.getElementById('root')?.childElementCount); i++)"
        " await new Promise(r => setTimeout(r, 25));\n" +
        script;
    auto done = std::make_shared<std::promise<Result<std::string>>>();
    auto fut = done->get_future();
    app->main_thread().post([d = desktop, label, body, done] {
      d->when_loaded(label, [d, label, body, done](Result<void> loaded) {
        if (!loaded) return done->set_value(fail(loaded.error()));
        d->evaluate(label, body, [done](Result<std::string> r) { done->set_value(std::move(r)); });
      });
    });
    if (fut.wait_for(30s) != std::future_status::ready) return fail("the page did not answer in time");
    return fut.get();
  }

  // Waits until the page's body returns the JSON `expected`; returns the last value seen.
  std::string page_until(const std::string& label, const std::string& body, const std::string& expected) {
    std::string last;
    test::wait_until(
        [&] {
          auto r = page(label, body);
          last = r ? *r : "error: " + r.error().text;
          return last == expected;
        },
        20s, 25ms);
    return last;
  }
};

// Without the front end no page ever loads: the program's desktop has nothing to show (the desktop
// without pages has tests of its own).
std::optional<std::string> missing_pages_or_display() {
  if (vrix_ui_assets().size() == 0) return "the front end is not built (npm run build in ui/)";
  return vrix::test::missing_display();
}
using SharedProgramDesktop = vrix::test::SharedDesktop<Desktop, missing_pages_or_display>;
testing::Environment* const kEnvironment = vrix::test::share_desktop<Desktop, missing_pages_or_display>();

class GtkDesktop : public testing::Test {
 protected:
  void SetUp() override {
    d = SharedProgramDesktop::get();
    if (!d) GTEST_SKIP() << SharedProgramDesktop::why_missing();
  }
  Desktop* d = nullptr;
};

constexpr const char* kInvoke = "return await window.__vrix_bridge__.transport.invoke";

std::string invoke_outcome(Desktop& d, const std::string& call) {
  auto r = d.page("main", std::string("try { const v = await window.__vrix_bridge__.transport.invoke(") + call +
                              "); return {ok: v}; } catch (e) { return {error: e}; }");
  return r ? *r : "error: " + r.error().text;
}

TEST_F(GtkDesktop, ShowsTheMainWindowWithItsPage) {
  auto main = d->app->window("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(d->on_main([&] { return main->is_visible(); }));
  EXPECT_EQ(d->on_main([&] { return main->style().frame; }), shell::FrameStyle::panel);
  auto root = d->page("main", "return [location.href, document.getElementById('root') !== null, typeof window.__vrix_bridge__];");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, R"(["vrix://localhost/index.html",true,"object"])");
}

std::string command_output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST_F(GtkDesktop, StartUpMakesTheMainWindowASeeThroughPanelOnEveryWorkspace) {
  auto main = d->app->window("main");
  ASSERT_TRUE(main);
  const auto style = d->on_main([&] { return main->style(); });
  EXPECT_EQ(style.opaque, false);
  EXPECT_EQ(style.workspaces, desktop::kPanelWorkspaces);
  EXPECT_EQ(style.level, shell::WindowLevel::screen_saver);
  // What the X server holds for it: a 32-bit (alpha) visual, kept above, on all workspaces.
  std::string info = command_output("xwininfo -name Vrix 2>&1");
  EXPECT_NE(info.find("Depth: 32"), std::string::npos) << info;
  std::string state = command_output("xprop -name Vrix _NET_WM_STATE 2>&1");
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_STICKY"), std::string::npos) << state;
}

TEST_F(GtkDesktop, InvokeResolvesWithTheCommandsResult) {
  auto r = d->page("main", std::string(kInvoke) + "('get_version', {});");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "\"1.3.4\"");
}

TEST_F(GtkDesktop, UnknownCommandsAndRefusedPlugInCallsReject) {
  EXPECT_EQ(invoke_outcome(*d, "'no_such_command', {}"), R"({"error":"Command no_such_command not found"})");
  auto before = d->handled_names().size();
  EXPECT_EQ(invoke_outcome(*d, "'plugin:store|set', {key: 'k', value: 1}"),
            R"({"error":"Command plugin:store|set not allowed by the page permissions"})");
  EXPECT_EQ(invoke_outcome(*d, "'plugin:opener|open_url', {url: 'https://example.com'}"),
            R"({"error":"Command plugin:opener|open_url not allowed by the page permissions"})");
  auto handled = d->handled_names();
  for (auto i = before; i < handled.size(); ++i) EXPECT_FALSE(handled[i].starts_with("plugin:")) << handled[i];
  EXPECT_TRUE(d->opener->opened().empty());
}

TEST_F(GtkDesktop, WindowQueriesReportTheRealWindowAndDisplay) {
  auto q = [&](const char* name) { return invoke_outcome(*d, std::string("'plugin:window|") + name + "', {}"); };
  EXPECT_EQ(q("scale_factor"), R"({"ok":1})");
  EXPECT_EQ(json::Value::parse(q("inner_size")), json::Value::parse(R"({"ok":{"width":1200,"height":800}})"));
  // The display is the test server's one screen.
  auto current = json::Value::parse(q("current_monitor"));
  EXPECT_EQ(current["ok"]["position"], (json::Value{{"x", 0}, {"y", 0}})) << current;
  EXPECT_EQ(current["ok"]["size"], (json::Value{{"width", 1920}, {"height", 1080}})) << current;
  EXPECT_EQ(current["ok"]["scaleFactor"], 1) << current;
  EXPECT_EQ(json::Value::parse(q("primary_monitor")), current);
}

TEST_F(GtkDesktop, EventsForOneLabelReachOnlyThatWindowAndBroadcastsReachAll) {
  auto created = d->on_main([&] {
    shell::WindowOptions o;
    o.label = "listen";
    o.url = "/#/listen";
    o.initial_script = "window.location.hash = '#/listen';";
    o.width = 400;
    o.height = 300;
    return d->app->windows().create(o);
  });
  ASSERT_TRUE(created) << created.error();
  const std::string subscribe =
      "window.__got = []; const t = window.__vrix_bridge__.transport;"
      "await t.listen('probe', (m) => window.__got.push(['any', m.payload]));"
      "await t.listen('probe', (m) => window.__got.push(['window', m.payload]), 'window');"
      "return location.hash;";
  EXPECT_EQ(d->page("listen", subscribe).value_or("?"), "\"#/listen\"");
  EXPECT_EQ(d->page("main", subscribe).value_or("?"), "\"\"");

  d->app->events().emit_to("main", test::SentEvent("probe", json::Value{{"n", 1}}));
  d->app->events().emit(test::SentEvent("probe", json::Value(2)));
  // Both pages hear the broadcast; only "main" heard the targeted event, in both scopes.
  EXPECT_EQ(d->page_until("main", "return window.__got;", R"([["any",{"n":1}],["window",{"n":1}],["any",2]])"),
            R"([["any",{"n":1}],["window",{"n":1}],["any",2]])");
  EXPECT_EQ(d->page_until("listen", "return window.__got;", R"([["any",2]])"), R"([["any",2]])");

  // A page emits to one label through the bridge.
  auto sent = d->page("main", "await window.__vrix_bridge__.transport.emit('probe', 3, 'listen'); return true;");
  EXPECT_EQ(sent.value_or(sent.error().text), "true");
  EXPECT_EQ(d->page_until("listen", "return window.__got;", R"([["any",2],["any",3],["window",3]])"),
            R"([["any",2],["any",3],["window",3]])");

  // Two windows share local storage.
  EXPECT_EQ(d->page("main", "localStorage.setItem('vrix-e2e', 'shared'); return true;").value_or("?"), "true");
  // The write reaches the other page's storage through the web context's storage process.
  EXPECT_EQ(d->page_until("listen", "return localStorage.getItem('vrix-e2e');", "\"shared\""), "\"shared\"");

  d->on_main([&] { return (*created)->close(); });
  EXPECT_EQ(d->app->window("listen"), nullptr);
}

TEST_F(GtkDesktop, WindowsKeepEachOtherInStepThroughTheChannelAndTheThemeEvent) {
  auto created = d->on_main([&] {
    shell::WindowOptions o;
    o.label = "notes";
    o.url = "/#/notes";
    o.initial_script = "window.location.hash = '#/notes';";
    o.width = 400;
    o.height = 300;
    return d->app->windows().create(o);
  });
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(d->page("notes",
                    "window.__heard = []; const c = new BroadcastChannel('vrix-e2e-sync');"
                    "c.onmessage = (e) => window.__heard.push(e.data); return location.hash;")
                .value_or("?"),
            "\"#/notes\"");
  // A message posted in one real window reaches a listener in the other.
  EXPECT_EQ(d->page("main", "const c = new BroadcastChannel('vrix-e2e-sync'); c.postMessage({n: 1}); c.close(); return true;")
                .value_or("?"),
            "true");
  EXPECT_EQ(d->page_until("notes", "return window.__heard;", R"([{"n":1}])"), R"([{"n":1}])");

  // A theme sent by one page reaches the other's theme store through the native event bus, once that
  // page has started (its first render waits for its language table).
  EXPECT_EQ(d->page_until("notes", "return document.documentElement.hasAttribute('data-background-opacity');", "true"), "true");
  auto sent = d->page("main",
                      "await window.__vrix_bridge__.transport.emit('theme-sync', {currentMode: 'dark',"
                      " currentTheme: {id: 'dark', name: 'Dark', colors: {}}, backgroundOpacity: 33,"
                      " backgroundBlurEnabled: false, customThemes: [], sourceId: 'e2e-sender', sequence: 1}); return true;");
  EXPECT_EQ(sent.value_or(sent.error().text), "true");
  EXPECT_EQ(d->page_until("notes", "return document.documentElement.getAttribute('data-background-opacity');", "\"33\""),
            "\"33\"");
  EXPECT_EQ(d->page_until("notes", "return document.documentElement.classList.contains('theme-dark');", "true"), "true");

  d->on_main([&] { return (*created)->close(); });
}

TEST_F(GtkDesktop, TheWindowNeverNavigatesAwayFromItsPages) {
  auto r = d->page("main", "location.href = 'https://example.com/'; await new Promise(r => setTimeout(r, 300)); return location.href;");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "\"vrix://localhost/index.html\"");
  // Not a click on a link meant for the system: nothing is opened either.
  EXPECT_TRUE(d->opener->opened().empty());
}

TEST_F(GtkDesktop, UnknownPathsServeTheEntryPage) {
  auto r = d->page("main",
                   "const a = await (await fetch('/notes')).text(); const b = await (await fetch('/index.html')).text();"
                   "const f = await fetch('/fonts/GochiHand-Regular.ttf');"
                   "return [a === b, b.includes('id=\"root\"'), f.headers.get('content-type')];");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, R"([true,true,"font/ttf"])");
}

// The pages can call every permitted command and show text from elsewhere: a script that was not
// shipped with the page must not run, while the page's own inline scripts (allowed by their hashes)
// did run before the first paint.
TEST_F(GtkDesktop, ScriptsThatWereNotShippedDoNotRun) {
  auto r = d->page("main",
                   "window.__pwned = false; const refused = [];"
                   "document.addEventListener('securitypolicyviolation', (e) => refused.push(e.violatedDirective));"
                   "const s = document.createElement('script'); s.textContent = 'window.__pwned = true;';"
                   "document.head.appendChild(s);"
                   "let evaluated = false; try { evaluated = (0, eval)('true'); } catch (e) {}"
                   "const img = document.createElement('img'); img.setAttribute('onerror', 'window.__pwned = true');"
                   "const failed = new Promise((done) => img.addEventListener('error', done));"
                   "img.src = 'vrix://localhost/missing.png?x'; document.body.appendChild(img); await failed;"
                   "await new Promise((done) => requestAnimationFrame(done));"
                   "return [window.__pwned, evaluated, document.documentElement.hasAttribute('data-theme'),"
                   " document.documentElement.hasAttribute('dir'), refused.length >= 2];");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "[false,false,true,true,true]");
}

// Each language other than French ships as a module of its own beside the entry script; the real
// web view must import it over the program's own scheme.
TEST_F(GtkDesktop, TheEnglishTableImportsAsAModuleOverTheProgramsScheme) {
  const fs::path assets = fs::path(VRIX_SOURCE_DIR) / "ui" / "dist" / "assets";
  if (!fs::exists(assets)) GTEST_SKIP() << "the front end is not built (npm run build in ui/)";
  const std::string hint = "Finish signing in in your browser, then return to Vrix.";
  std::vector<std::string> holders;
  for (const auto& e : fs::directory_iterator(assets)) {
    if (e.path().extension() != ".js") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(hint) != std::string::npos) holders.push_back(e.path().filename().string());
  }
  ASSERT_EQ(holders.size(), 1u) << "the English texts belong in exactly one file of their own";
  auto r = d->page("main", "const m = await import('/assets/" + holders.front() +
                               "'); return [typeof m.default, m.default.auth_flow.browser_hint];");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "[\"object\",\"" + hint + "\"]");
}

// Saves what the web view of `label` shows as artefacts/<name>.png and returns its path.
Result<fs::path> snapshot(Desktop& d, const std::string& label, const std::string& name) {
  fs::path out = fs::path(VRIX_BINARY_DIR) / "artefacts" / (name + ".png");
  fs::create_directories(out.parent_path());
  fs::remove(out);
  auto done = std::make_shared<std::promise<Result<void>>>();
  auto fut = done->get_future();
  d.app->main_thread().post([&d, label, out, done] {
    d.desktop->snapshot(label, out.string(), [done](Result<void> r) { done->set_value(r); });
  });
  if (fut.wait_for(30s) != std::future_status::ready) return fail("no snapshot in time");
  auto r = fut.get();
  if (!r) return fail(r.error());
  return out;
}

// The alpha values of the pixels of a PNG inside a rectangle (in CSS pixels of a scale-1 page).
struct Alphas {
  int width = 0, height = 0;
  unsigned min = 255, max = 0;
  unsigned distinct_colours = 0;
};

Alphas alphas_in(const fs::path& png, int x0, int y0, int w, int h) {
  Alphas a;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return a;
  }
  a.width = cairo_image_surface_get_width(s);
  a.height = cairo_image_surface_get_height(s);
  const bool has_alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<std::uint32_t> colours;
  for (int y = std::max(0, y0); y < std::min(a.height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(a.width, x0 + w); ++x) {
      std::uint32_t px = 0;
      std::memcpy(&px, data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4, sizeof px);
      const unsigned alpha = has_alpha ? (px >> 24) : 255u;
      a.min = std::min(a.min, alpha);
      a.max = std::max(a.max, alpha);
      if (colours.size() < 64 && std::find(colours.begin(), colours.end(), px) == colours.end()) colours.push_back(px);
    }
  a.distinct_colours = static_cast<unsigned>(colours.size());
  cairo_surface_destroy(s);
  return a;
}

std::array<int, 4> parse_rect(const std::string& json) {
  std::array<int, 4> r{};
  std::string text = json;
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  std::sscanf(text.c_str(), "%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3]);
  return r;
}

// The rectangle of the first element matching `selector` in the page of `label` ("x,y,w,h", CSS
// pixels), once it has stopped moving (fonts, theme and the window's size have settled).
std::string settled_rect(Desktop& d, const std::string& label, const std::string& selector) {
  std::string rect;
  std::optional<std::string> error;
  const bool settled = test::wait_until(
      [&] {
        // A timer, not animation frames: WebKit slows those down in a window that has lost the focus.
        auto now = d.page(label, "await new Promise(r => setTimeout(r, 20));"
                                 "const e = document.querySelector('" + selector + "'); if (!e) return null;"
                                 "const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round).join(',');");
        if (!now) {
          error = "error: " + now.error().text;
          return true;
        }
        const bool still = *now != "null" && *now == rect;
        rect = *now;
        return still;
      },
      10s, 25ms);
  if (error) return *error;
  EXPECT_TRUE(settled) << selector << " in " << label << " to stop moving (last at " << rect << ")";
  return rect;
}

// A window's outer frame in physical pixels, as the shell reports it.
struct Frame {
  long x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
  bool exists = false;
};

Frame frame_of(Desktop& d, const std::string& label) {
  return d.on_main([&] {
    Frame f;
    auto w = d.app->windows().find(label);
    if (!w) return f;
    f.exists = true;
    f.visible = w->is_visible();
    if (auto p = w->outer_position()) f.x = p->x, f.y = p->y;
    if (auto s = w->outer_size()) f.width = static_cast<long>(s->width), f.height = static_cast<long>(s->height);
    return f;
  });
}

// Waits until the window `label` exists with the visibility `visible`.
Frame await_frame(Desktop& d, const std::string& label, bool visible) {
  Frame f;
  const bool there = test::wait_until(
      [&] {
        f = frame_of(d, label);
        return f.exists && f.visible == visible;
      },
      5s, 25ms);
  EXPECT_TRUE(there) << "the window " << label << " to be " << (visible ? "shown" : "hidden");
  return f;
}

std::string run_output(const std::string& command);

// A click of the real pointer (XTest) at the centre of an element of the main window's page.
void click_in_main(Desktop& d, const std::string& selector) {
  auto main = frame_of(d, "main");
  auto [x, y, w, h] = parse_rect(settled_rect(d, "main", selector));
  run_output("xdotool mousemove " + std::to_string(main.x + x + w / 2) + " " + std::to_string(main.y + y + h / 2) +
             " click 1 2>&1");
}

// The main window as onboarding leaves it: the bar, 420 x 58 logical pixels at the centre of the display.
void shrink_main_to_the_bar(Desktop& d) {
  auto invoke = [&](const std::string& call) {
    auto r = d.page("main", std::string("await window.__vrix_bridge__.transport.invoke(") + call + "); return true;");
    ASSERT_TRUE(r) << r.error();
  };
  // X applies a new frame a moment later; the centre is taken from the size in force.
  auto await_frame_like = [&](auto done) { return test::wait_until([&] { return done(frame_of(d, "main")); }, 5s, 25ms); };
  invoke("'plugin:window|set_size', {width: 420, height: 58, unit: 'logical'}");
  EXPECT_TRUE(await_frame_like([](const Frame& f) { return f.width == 420 && f.height == 58; }))
      << "the main window to take the bar's size, 420 x 58";
  invoke("'plugin:window|center'");
  EXPECT_TRUE(await_frame_like([](const Frame& f) { return f.x == (1920 - 420) / 2 && f.y == (1080 - 58) / 2; }))
      << "the bar to stand at the centre of the display";
}

// For one test: the main window as the bar; afterwards it has its start size again, as the other
// tests of this shared desktop expect it.
struct MainAsTheBar {
  Desktop& d;
  explicit MainAsTheBar(Desktop& desktop) : d(desktop) {
    // A returning user who has seen what's new: its window, opened once after the start-up's
    // onboarding, would otherwise sit over the centre of the bar and take its clicks.
    (void)d.page_until("main", "return !!document.querySelector('[data-screen=hub]');", "true");
    (void)d.page("main", "localStorage.setItem('vrix.whatsnew.seen', 'practice-2026-12'); return true;");
    d.on_main([&] {
      if (auto w = d.app->window(desktop::kWhatsNewWindow)) (void)w->close();
      return true;
    });
    shrink_main_to_the_bar(d);
  }
  ~MainAsTheBar() {
    d.on_main([&] { return d.app->windows().find("main")->set_size(1200, 800); });
    EXPECT_TRUE(test::wait_until([&] { return frame_of(d, "main").width == 1200; }, 5s, 25ms))
        << "the main window to take its start width, 1200, again";
  }
  MainAsTheBar(const MainAsTheBar&) = delete;
  MainAsTheBar& operator=(const MainAsTheBar&) = delete;
};

TEST_F(GtkDesktop, TheMainWindowShowsTheBarAtTheCentre) {
  MainAsTheBar bar(*d);
  ASSERT_EQ(d->page_until("main", "return !!document.querySelector('[data-screen=hub] .hud-main-card');", "true"), "true");
  // The window's own theme as a new user has it (another test may have sent it a dark, see-through one).
  d->app->events().emit_to(
      "main", test::SentEvent("theme-sync",
                              json::Value::parse(R"({"currentMode":"light","currentTheme":{"id":"light","name":"Light","colors":{}},)"
                                                 R"("backgroundOpacity":100,"backgroundBlurEnabled":false,"customThemes":[],)"
                                                 R"("sourceId":"e2e-light","sequence":1})")));
  ASSERT_EQ(d->page_until("main",
                          "const r = document.documentElement; return [r.getAttribute('data-background-opacity'),"
                          " r.classList.contains('theme-light')];",
                          R"(["100",true])"),
            R"(["100",true])");
  auto main = frame_of(*d, "main");
  EXPECT_EQ(main.width, 420);
  EXPECT_EQ(main.height, 58);
  EXPECT_EQ(main.x, (1920 - 420) / 2);
  EXPECT_EQ(main.y, (1080 - 58) / 2);
  const std::string rect = settled_rect(*d, "main", ".hud-main-card");
  auto [x, y, w, h] = parse_rect(rect);
  ASSERT_GT(w, 200) << rect;
  ASSERT_EQ(h, 48) << rect;
  // The buttons a Linux user has: no private cursor there.
  EXPECT_EQ(d->page("main", "return [...document.querySelectorAll('.hud-main-card button')].map(b => b.getAttribute('aria-label').split(' ')[0]);")
                .value_or("?"),
            R"(["Listen","Ask","Notes","Transparency","Settings"])");
  auto png = snapshot(*d, "main", "hub-bar");
  ASSERT_TRUE(png) << png.error();
  // Between the card's rounded ends every pixel is opaque, and the buttons are drawn on it.
  auto inside = alphas_in(*png, x + 24, y + 12, w - 48, h - 24);
  EXPECT_EQ(inside.width, 420);
  EXPECT_EQ(inside.height, 58);
  EXPECT_EQ(inside.min, 255u);
  EXPECT_GT(inside.distinct_colours, 2u);
  // Outside the cards a composited screen would show the desktop through the window; the test
  // display has no compositing manager, where that would paint black: the page's theme background
  // is drawn there instead.
  EXPECT_EQ(alphas_in(*png, 0, 0, 4, 58).min, 255u);
}

TEST_F(GtkDesktop, TheBarsListenAndAskButtonsOpenTheirWindowsUnderIt) {
  MainAsTheBar bar(*d);
  ASSERT_EQ(d->page_until("main", "return !!document.querySelector('[data-screen=hub] .hud-main-card');", "true"), "true");
  auto main = frame_of(*d, "main");
  ASSERT_EQ(main.width, 420);

  click_in_main(*d, ".hud-main-card button[aria-label^=\"Listen\"]");
  auto listen = await_frame(*d, "listen", true);
  ASSERT_TRUE(listen.visible) << "the Listen window did not appear";
  // Docked under the bar; the bar, centred on the 1080-pixel screen, moves up to make room for it.
  main = frame_of(*d, "main");
  EXPECT_GE(listen.y, main.y + main.height);
  EXPECT_LT(listen.y, main.y + main.height + 40);
  EXPECT_LT(listen.x, main.x + main.width);
  EXPECT_GT(listen.x + listen.width, main.x);
  // The button lights up once native code reports the window shown.
  EXPECT_EQ(d->page_until("main", "return document.querySelector('button[aria-label^=\"Listen\"]').dataset.active;", "\"true\""), "\"true\"");

  click_in_main(*d, ".hud-main-card button[aria-label^=\"Ask\"]");
  auto input = await_frame(*d, "input", true);
  ASSERT_TRUE(input.visible) << "the Ask window did not appear";
  EXPECT_GE(input.y, main.y + main.height);
  EXPECT_EQ(d->page_until("main", "return document.querySelector('button[aria-label^=\"Ask\"]').dataset.active;", "\"true\""), "\"true\"");
  auto png = snapshot(*d, "main", "hub-bar-listen-ask");
  EXPECT_TRUE(png) << (png ? "" : png.error());

  // A second click closes Ask again.
  click_in_main(*d, ".hud-main-card button[aria-label^=\"Ask\"]");
  EXPECT_FALSE(await_frame(*d, "input", false).visible);
  EXPECT_EQ(d->page_until("main", "return document.querySelector('button[aria-label^=\"Ask\"]').dataset.active;", "\"false\""), "\"false\"");
  // Listen is asked to close itself (its session ends first) and does.
  // Once its screen is on, the Listen page listens for the request.
  ASSERT_EQ(d->page_until("listen", "return !!document.querySelector('.listen-window');", "true"), "true");
  click_in_main(*d, ".hud-main-card button[aria-label^=\"Listen\"]");
  EXPECT_FALSE(await_frame(*d, "listen", false).visible);
  EXPECT_EQ(d->page_until("main", "return document.querySelector('button[aria-label^=\"Listen\"]').dataset.active;", "\"false\""), "\"false\"");
}

// How often the application's command handler has seen `name` so far.
std::size_t handled_count(Desktop& d, const std::string& name) {
  auto names = d.handled_names();
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// The pointer of the test display (XTest), in screen pixels.
void xdo(const std::string& args) { run_output("xdotool " + args + " 2>&1"); }
std::string at(long x, long y) { return std::to_string(x) + " " + std::to_string(y); }

// Waits until the main window stands at (x, y); returns where it stands.
Frame await_main_at(Desktop& d, long x, long y) {
  Frame f;
  const bool there = test::wait_until(
      [&] {
        f = frame_of(d, "main");
        return f.x == x && f.y == y;
      },
      10s, 25ms);
  EXPECT_TRUE(there) << "the main window to stand at " << x << "," << y << " (it stands at " << f.x << "," << f.y << ")";
  return f;
}

// Waits until the window `label` stands 10 points under the bar, which may have moved up to make room;
// leaves both frames as they stood last.
bool await_under_bar(Desktop& d, const std::string& label, Frame& window, Frame& bar) {
  const bool there = test::wait_until(
      [&] {
        bar = frame_of(d, "main");
        window = frame_of(d, label);
        return window.y == bar.y + bar.height + 10;
      },
      10s, 25ms);
  EXPECT_TRUE(there) << "the " << label << " window to stand 10 points under the bar (it is at " << window.y
                     << ", the bar at " << bar.y << ")";
  return there;
}

TEST_F(GtkDesktop, TheBarsNotesButtonOpensTheNotesWindowUnderItAndClosesIt) {
  MainAsTheBar bar(*d);
  ASSERT_EQ(d->page_until("main", "return !!document.querySelector('[data-screen=hub] .hud-main-card');", "true"), "true");
  auto main = frame_of(*d, "main");
  ASSERT_EQ(main.width, 420);

  click_in_main(*d, ".hud-main-card button[aria-label^=\"Notes\"]");
  auto notes = await_frame(*d, "notes", true);
  ASSERT_TRUE(notes.visible) << "the Notes window did not appear";
  // Centred on the bar, 10 points under it; the bar may have moved up to make room.
  Frame bar_now;
  (void)await_under_bar(*d, "notes", notes, bar_now);
  EXPECT_LE(bar_now.y, main.y) << "the bar moved down";
  EXPECT_EQ(notes.x + notes.width / 2, bar_now.x + bar_now.width / 2);
  EXPECT_EQ(d->page_until("main", "return document.querySelector('button[aria-label^=\"Notes\"]').dataset.active;", "\"true\""), "\"true\"");

  // The second click comes after the button's guard against double clicks.
  std::this_thread::sleep_for(350ms);
  click_in_main(*d, ".hud-main-card button[aria-label^=\"Notes\"]");
  EXPECT_FALSE(await_frame(*d, "notes", false).visible);
  EXPECT_EQ(d->page_until("main", "return document.querySelector('button[aria-label^=\"Notes\"]').dataset.active;", "\"false\""), "\"false\"");
}

TEST_F(GtkDesktop, TheTransparencyButtonOpensThePopoverBesideTheMainCard) {
  MainAsTheBar bar(*d);
  ASSERT_EQ(d->page_until("main", "return !!document.querySelector('[data-screen=hub] .hud-main-card');", "true"), "true");
  auto main = frame_of(*d, "main");
  ASSERT_EQ(main.width, 420);
  auto [x, y, w, h] = parse_rect(settled_rect(*d, "main", ".hud-main-card"));
  ASSERT_GT(w, 200);

  click_in_main(*d, ".hud-main-card button[aria-label^=\"Transparency\"]");
  auto popover = await_frame(*d, "hubbrightness", true);
  ASSERT_TRUE(popover.visible) << "the opacity popover did not appear";
  EXPECT_EQ(popover.width, 240);
  EXPECT_EQ(popover.height, 40);
  // 10 points right of the main card, its middle level with the card's (the page measures in
  // fractions of a pixel, the rectangle here is rounded).
  EXPECT_NEAR(static_cast<double>(popover.x), static_cast<double>(main.x + x + w + 10), 1.0);
  EXPECT_NEAR(static_cast<double>(popover.y + popover.height / 2), static_cast<double>(main.y + y + h / 2), 1.0);
  ASSERT_EQ(d->page_until("hubbrightness", "return !!document.querySelector('input[type=range]');", "true"), "true");
  auto png = snapshot(*d, "hubbrightness", "hub-brightness");
  EXPECT_TRUE(png) << (png ? "" : png.error());
  EXPECT_EQ(d->page_until("main", "return document.querySelector('button[aria-label^=\"Transparency\"]').dataset.active;", "\"true\""),
            "\"true\"");

  click_in_main(*d, ".hud-main-card button[aria-label^=\"Transparency\"]");
  EXPECT_FALSE(await_frame(*d, "hubbrightness", false).visible);
  EXPECT_EQ(d->page_until("main", "return document.querySelector('button[aria-label^=\"Transparency\"]').dataset.active;", "\"false\""),
            "\"false\"");
}

TEST_F(GtkDesktop, DraggingTheBarsHandleWithThePointerMovesTheMainWindowByItsTravel) {
  MainAsTheBar bar(*d);
  ASSERT_EQ(d->page_until("main", "return !!document.querySelector('[data-screen=hub] .hud-main-card');", "true"), "true");
  const auto main = frame_of(*d, "main");
  ASSERT_EQ(main.width, 420);
  auto [x, y, w, h] = parse_rect(settled_rect(*d, "main", ".hud-handle"));
  ASSERT_GT(w, 0);
  const long grab_x = main.x + x + w / 2, grab_y = main.y + y + h / 2;
  const auto starts = handled_count(*d, "hud_drag_start"), ends = handled_count(*d, "hud_drag_end");

  xdo("mousemove " + at(grab_x, grab_y) + " mousedown 1");
  ASSERT_TRUE(test::wait_until([&] { return handled_count(*d, "hud_drag_start") != starts; }, 10s, 25ms))
      << "the press on the handle to start a drag";
  ASSERT_EQ(handled_count(*d, "hud_drag_start"), starts + 1) << "the press on the handle started no drag";
  // In steps, as a hand moves: each step is one move of the window.
  for (int step = 1; step <= 4; ++step) {
    xdo("mousemove " + at(grab_x + 30 * step, grab_y - 20 * step));
    std::this_thread::sleep_for(50ms);
  }
  auto moved = await_main_at(*d, main.x + 120, main.y - 80);
  xdo("mouseup 1");
  EXPECT_TRUE(test::wait_until([&] { return handled_count(*d, "hud_drag_end") != ends; }, 10s, 25ms))
      << "the release to end the drag";
  EXPECT_EQ(moved.x, main.x + 120);
  EXPECT_EQ(moved.y, main.y - 80);
  EXPECT_EQ(moved.width, 420);
  EXPECT_EQ(handled_count(*d, "hud_drag_end"), ends + 1);
  // After the release the pointer moves the window no more.
  xdo("mousemove " + at(grab_x, grab_y));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(frame_of(*d, "main").x, main.x + 120);
  auto png = snapshot(*d, "main", "hub-bar-dragged");
  EXPECT_TRUE(png) << (png ? "" : png.error());

  // Back where the other tests expect the bar.
  d->on_main([&] { return d->app->windows().find("main")->set_position(static_cast<double>(main.x), static_cast<double>(main.y)); });
  (void)await_main_at(*d, main.x, main.y);
}

TEST_F(GtkDesktop, ControlSlashOpensTheShortcutSheetUnderTheBarAndEscapeClosesIt) {
  MainAsTheBar bar(*d);
  ASSERT_EQ(d->page_until("main", "return !!document.querySelector('[data-screen=hub] .hud-main-card');", "true"), "true");
  const auto main = frame_of(*d, "main");
  ASSERT_EQ(main.width, 420);
  auto [x, y, w, h] = parse_rect(settled_rect(*d, "main", ".hud-divider"));

  // Without a window manager the keyboard goes to the window under the pointer. A page that is still
  // busy may miss a press; it is pressed again until the sheet shows.
  Frame help;
  for (int i = 0; i < 5 && !help.visible; ++i) {
    xdo("mousemove " + at(main.x + x + w / 2, main.y + y + h / 2) + " key ctrl+slash");
    (void)test::wait_until([&] { return (help = frame_of(*d, "help")).visible; }, 2s, 25ms);
  }
  ASSERT_TRUE(help.visible) << "Ctrl+/ did not open the shortcut sheet";
  // 10 points under the bar, which may have moved up to make room.
  Frame bar_now;
  (void)await_under_bar(*d, "help", help, bar_now);
  EXPECT_EQ(help.x + help.width / 2, bar_now.x + bar_now.width / 2);
  ASSERT_EQ(d->page_until("help", "return document.querySelector('.help-footer kbd')?.textContent ?? null;", "\"Ctrl+/\""), "\"Ctrl+/\"");
  // The Linux sheet has no private-cursor row.
  EXPECT_EQ(d->page("help", "return !!document.querySelector('.help-row[data-field=shortcutCursorPrivate]');").value_or("?"), "false");
  auto png = snapshot(*d, "help", "help-sheet");
  EXPECT_TRUE(png) << (png ? "" : png.error());

  for (int i = 0; i < 5 && help.visible; ++i) {
    xdo("mousemove " + at(help.x + help.width / 2, help.y + 40) + " key Escape");
    (void)test::wait_until([&] { return !(help = frame_of(*d, "help")).visible; }, 2s, 25ms);
  }
  EXPECT_FALSE(help.visible) << "Escape did not close the shortcut sheet";
}

TEST_F(GtkDesktop, ADetachedNoteWindowWithoutItsNoteSaysSo) {
  auto created = d->on_main([&] {
    shell::WindowOptions o;
    o.label = "detached-note-e2e";
    o.url = "/#/detached-note";
    o.initial_script = "window.location.hash = '#/detached-note';";
    o.width = 480;
    o.height = 320;
    return d->app->windows().create(o);
  });
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(d->page_until("detached-note-e2e", "const p = document.querySelector('[role=alert] p'); return p ? p.textContent : null;",
                          "\"Missing note ID\""),
            "\"Missing note ID\"");
  EXPECT_EQ(d->page("detached-note-e2e", "return document.querySelector('[role=alert] h1').textContent;").value_or("?"), "\"Error\"");
  auto png = snapshot(*d, "detached-note-e2e", "detached-note");
  EXPECT_TRUE(png) << (png ? "" : png.error());
  d->on_main([&] { return (*created)->close(); });
}

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Opens the Listen window as the user does: the bar's Listen button when the bar offers one, else
// the window command it calls, else the window as the opener builds it.
Result<void> open_listen_window(Desktop& d) {
  if (d.app->window("listen")) return d.on_main([&]() -> Result<void> { d.app->window("listen")->show(); return {}; });
  auto opened = d.page("main",
                       "const b = [...document.querySelectorAll('button')].find((e) => (e.getAttribute('aria-label') ?? e.textContent ?? '').trim() === 'Listen');"
                       "if (b) { b.click(); return 'button'; }"
                       "try { await window.__vrix_bridge__.transport.invoke('open_listen_window', {}); return 'command'; }"
                       "catch (e) { return String(e); }");
  if (!opened) return fail(opened.error());
  // Without the window after its wait, the test makes it itself (below).
  (void)test::wait_until([&] { return !!d.app->window("listen"); }, 5s, 25ms);
  if (!d.app->window("listen")) {
    auto created = d.on_main([&] {
      shell::WindowOptions o;
      o.label = "listen";
      o.url = "/#/listen";
      o.initial_script = "window.location.hash = '#/listen';";
      o.width = 560;
      o.height = 600;
      return d.app->windows().create(o);
    });
    if (!created) return fail(*opened + "; " + created.error().text);
  }
  return d.on_main([&]() -> Result<void> {
    d.app->window("listen")->show();
    return {};
  });
}

// The whole road of a listen session in the real windows: the Listen window starts a session
// against both stand-ins with run-local's script, shows its state, the scripted question and answer,
// and answers it with key points and suggestions, follows a suggestion up, shows the transcript, and
// when stopped asks for the note and keeps both answered pairs as a "listen" conversation that History
// reads back.
TEST_F(GtkDesktop, AListenSessionRunsFromTheListenWindowAgainstTheStandIns) {
  // The session is the program's development one.
  constexpr const char* kToken = Desktop::kDevToken;
  auto model = std::make_shared<standin::AccountModel>();
  auto& secrets = d->listen_secrets;
  model->add_token(kToken);
  standin::Server& http = *d->service;
  standin::install_service_routes(http, model);
  standin::install_realtime_session_route(http, model, secrets);
  standin::RealtimeServer& realtime = *d->listen_realtime;
  std::ifstream in(fs::path(VRIX_SOURCE_DIR) / "tools/standin/realtime_demo_script.json");
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto script = standin::parse_realtime_script(text.str(), &error);
  ASSERT_TRUE(script) << error;
  realtime.set_script(std::move(*script));

  auto opened = open_listen_window(*d);
  ASSERT_TRUE(opened) << opened.error();

  auto shoot = [&](const char* name) {
    auto shot = snapshot(*d, "listen", name);
    EXPECT_TRUE(shot) << shot.error();
  };
  const std::string text_of = "const text = (s) => document.querySelector(s)?.textContent?.trim() ?? null;";
  EXPECT_EQ(d->page_until("listen", text_of + "return text('.listen-ready-title');", R"("What are you doing?")"),
            R"("What are you doing?")");
  shoot("listen-window-ready");
  // My voice: the fake tone microphone.
  auto clicked = d->page("listen",
                         "const pick = (name) => [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === name);"
                         "pick('My voice').click(); await new Promise((r) => setTimeout(r, 200)); pick('Start').click(); return true;");
  ASSERT_EQ(clicked.value_or(clicked.error().text), "true");
  EXPECT_EQ(d->page_until("listen", text_of + "return text('.listen-status-label');", R"("Vrix listening...")"),
            R"("Vrix listening...")");

  // The clock runs.
  EXPECT_EQ(d->page_until("listen", text_of + "return text('[data-testid=listen-clock]') >= '00:02';", "true"), "true");

  // The scripted question and the suggested answer.
  EXPECT_EQ(d->page_until("listen", text_of + "return text('.listen-live-question');",
                          R"("Can you tell me about a project you are proud of and why?")"),
            R"("Can you tell me about a project you are proud of and why?")");
  EXPECT_EQ(d->page_until("listen", text_of + "return (text('.listen-live-answer') ?? '').includes('billing service');", "true"),
            "true");

  shoot("listen-window-answer");

  const std::string pick =
      "const pick = (name) => [...document.querySelectorAll('button')].find((e) => (e.getAttribute('aria-label') ?? e.textContent).trim() === name);"
      "const texts = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent.trim());";
  const std::string question = R"("Can you tell me about a project you are proud of and why?")";
  // The question is listed under Questions, and Key points shows the answer's cues once it is done.
  EXPECT_EQ(d->page_until("listen", pick + "return texts('.listen-request-question');", "[" + question + "]"), "[" + question + "]");
  // Three key points, each a verbatim piece of the answer.
  EXPECT_EQ(d->page_until("listen", pick + "const settle = () => new Promise((r) => setTimeout(r, 100));"
                                           "pick('Key points')?.click(); await settle(); const points = texts('.listen-key-points li');"
                                           "pick('Full answer')?.click(); await settle();"
                                           "const answer = document.querySelector('.listen-answer')?.textContent ?? '';"
                                           "return points.length === 3 && points.every((p) => p !== '' && answer.includes(p));",
                          "true"),
            "true");
  ASSERT_EQ(d->page("listen", pick + "pick('Key points')?.click(); return true;").value_or("?"), "true");
  shoot("listen-window-key-points");

  // The first suggestion asks a follow-up: it is shown pinned at once and answered in its turn.
  auto suggested = d->page("listen", pick + "pick('Full answer')?.click(); const b = document.querySelector('.listen-suggestions button');"
                                            "const label = b?.textContent ?? ''; b?.click(); return label;");
  ASSERT_TRUE(suggested && *suggested != R"("")") << suggested.value_or(suggested.error().text);
  EXPECT_EQ(d->page_until("listen", pick + "return [!!pick('Back to live'), !!pick('Original answer'), document.querySelector('.listen-live-question')?.textContent !== " + question + "];",
                          "[true,true,true]"),
            "[true,true,true]");
  EXPECT_EQ(d->page_until("listen",
                          "const all = await window.__vrix_bridge__.transport.invoke('get_listen_requests', {});"
                          "return all.map((r) => r.status);",
                          R"(["answered","answered"])"),
            R"(["answered","answered"])");
  EXPECT_EQ(d->page_until("listen", "return (document.querySelector('.listen-answer')?.textContent ?? '').trim() !== '';", "true"), "true");
  shoot("listen-window-follow-up");

  // What was heard, in the transcript panel.
  EXPECT_EQ(d->page_until("listen", pick + "if (!document.querySelector('.listen-transcript:not([hidden])')) pick('Transcript')?.click();"
                                           "return texts('.listen-transcript-text').join(' ').includes('a project you are proud of');",
                          "true"),
            "true");
  shoot("listen-window-transcript");
  ASSERT_EQ(d->page("listen", pick + "pick('Questions').click(); return true;").value_or("?"), "true");

  // The status dot opens the three checks.
  auto rows = d->page_until("listen",
                            "const c = document.querySelector('.listen-status-control');"
                            "if (!document.querySelector('.listen-diagnostics')) c.click();"
                            "await new Promise((r) => setTimeout(r, 50));"
                            "return [...document.querySelectorAll('.listen-diagnostics-row dd')].slice(0, 2).map((e) => e.textContent);",
                            R"(["Receipt confirmed","Receipt confirmed"])");
  EXPECT_EQ(rows, R"(["Receipt confirmed","Receipt confirmed"])");

  shoot("listen-window-status");

  // Stop: the note is asked for, and the answered pair is a "listen" conversation.
  auto stopped = d->page("listen",
                         "document.querySelector('.listen-diagnostics') && document.querySelector('.listen-status-control').click();"
                         "document.querySelector('.listen-stop').click(); return true;");
  ASSERT_EQ(stopped.value_or(stopped.error().text), "true");
  EXPECT_EQ(d->page_until("listen", text_of + "return text('.listen-status-label');", R"("Ready")"), R"("Ready")");
  EXPECT_TRUE(test::wait_until(
      [&] {
        auto names = d->handled_names();
        return std::find(names.begin(), names.end(), "generate_note_from_transcript") != names.end();
      },
      5s, 25ms))
      << "the stop to ask for a note from the transcript";
  EXPECT_EQ(d->page_until("listen",
                          "const all = await window.__vrix_bridge__.transport.invoke('get_conversations', {});"
                          "return all.filter((c) => c.type === 'listen').map((c) => c.messages.length);",
                          "[4]"),
            "[4]");
  // The session in History, read back as its two questions.
  EXPECT_EQ(d->page_until("listen", pick + "if (!document.querySelector('.listen-history')) pick('Conversation history')?.click();"
                                           "document.querySelector('.listen-history .conversation-open')?.click();"
                                           "return [document.querySelector('.listen-history-meta')?.textContent.endsWith('· 2 questions') ?? false, texts('.listen-history-question').length];",
                          "[true,2]"),
            "[true,2]");
  shoot("listen-window-history");
  // The microphone capture ends on its own after the stop; the test waits for it, so that the
  // process does not end under a capture that is still letting its stream go.
  auto record = d->app->state().get<realtime::RealtimeState>();
  EXPECT_TRUE(test::wait_until(
      [&] {
        auto lock = record->lock();
        return lock && (*lock)->capture_ended;
      },
      10s, 25ms))
      << "the microphone capture to end after the stop";
  d->on_main([&] { return d->app->window("listen")->close(); });
}

// An answer written to act in the page renders inert in the real web view: nothing it holds runs,
// loads from elsewhere or navigates, its formula and code are drawn by their passes, and its https
// link reaches only the program's opener.
TEST_F(GtkDesktop, AnAnswerThatTriesToActRendersInertInTheListenWindow) {
  auto opened = open_listen_window(*d);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(d->page_until("listen", "return !!document.querySelector('.listen-window');", "true"), "true");
  ASSERT_EQ(d->page("listen",
                    "window.__refused = [];"
                    "document.addEventListener('securitypolicyviolation', (e) => window.__refused.push(e.violatedDirective));"
                    "window.__address = location.href; return true;")
                .value_or("?"),
            "true");
  const std::string answer = R"md(Start of the answer.

<script>window.__pwned = "script"</script>
<img src=x onerror="window.__pwned = 'img'">
<svg onload="window.__pwned = 'svg'"><circle r="1"/></svg>
[js](javascript:window.__pwned="js") [ent](&#106;avascript&#58;window.__pwned="ent") [html](data:text/html,<script>parent.__pwned=1</script>) [vb](vbscript:msgbox(1))
<a href="jav&#x09;ascript:window.__pwned='tab'">tab</a> <javascript:window.__pwned=1> <https://example.org/auto>
<iframe srcdoc="<script>parent.__pwned='frame'</script>"></iframe>
<form action="https://evil.example/"><button>go</button></form>
<style>body { display: none }</style>
![remote](https://tracker.example/pixel.png) ![svg](data:image/svg+xml,<svg onload=parent.__pwned=1>)
<math><mtext><table><mglyph><style><img src=x onerror="window.__pwned='mxss'">

$$\href{javascript:window.__pwned="katex"}{click} + x^2$$

```html
<img src=x onerror="window.__pwned='code'">
```

See [the site](https://example.com/page) for more.)md";
  json::Value request = {{"id", "hostile"},          {"version", 1},       {"question", "What would you do first?"},
                         {"answer", answer},          {"cues", json::Value::array()}, {"suggestions", json::Value::array()},
                         {"status", "answered"},      {"generationId", "g-hostile"}, {"generationOrder", 1000000},
                         {"translationLanguage", nullptr}};
  d->app->events().emit_to("listen", test::SentEvent("realtime:request-updated", json::Text(request)));
  const std::string pin =
      "const b = [...document.querySelectorAll('.listen-request')].find((e) => e.textContent.includes('What would you do first?'));"
      "b?.click();";
  // Drawn: the question shown, the formula as MathML, the code highlighted.
  EXPECT_EQ(d->page_until("listen", pin +
                                        "const root = document.querySelector('.listen-answer');"
                                        "return [document.querySelector('.listen-live-question')?.textContent ?? '', !!root?.querySelector('[data-rendered=math] math'),"
                                        " !!root?.querySelector('pre[data-rendered=code]')];",
                          R"(["What would you do first?",true,true])"),
            R"(["What would you do first?",true,true])");
  auto shot = snapshot(*d, "listen", "listen-window-hostile-answer");
  EXPECT_TRUE(shot) << shot.error();
  // Every link is clicked; only the https one leaves, through the opener.
  const std::size_t before = d->opener->opened().size();
  ASSERT_EQ(d->page("listen", "for (const a of document.querySelectorAll('.listen-answer a')) a.click(); return true;").value_or("?"), "true");
  EXPECT_TRUE(test::wait_until([&] { return d->opener->opened().size() > before; }, 5s, 25ms))
      << "a clicked link to reach the opener";
  // Time for any other click to arrive.
  std::this_thread::sleep_for(300ms);
  std::vector<std::string> urls = d->opener->opened();
  urls.erase(urls.begin(), urls.begin() + static_cast<std::ptrdiff_t>(std::min(before, urls.size())));
  EXPECT_EQ(urls, (std::vector<std::string>{"https://example.com/page"}));
  // Nothing ran, nothing was loaded from elsewhere, the page did not move, nothing in the answer can act.
  auto after = d->page("listen",
                       "await new Promise((r) => setTimeout(r, 300));"
                       "const root = document.querySelector('.listen-answer');"
                       "const acting = [...root.querySelectorAll('script, iframe, object, embed, form, style, svg, link, base')].map((e) => e.tagName);"
                       "for (const e of root.querySelectorAll('*')) for (const a of e.attributes) if (/^on/i.test(a.name)) acting.push(e.tagName + '[' + a.name + ']');"
                       "const home = location.protocol + '//' + location.host + '/';"
                       "const elsewhere = performance.getEntriesByType('resource').map((r) => r.name).filter((u) => !u.startsWith(home));"
                       "return {pwned: window.__pwned ?? null, moved: location.href !== window.__address, acting, elsewhere};");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(json::Value::parse(*after), json::Value::parse(R"({"pwned":null,"moved":false,"acting":[],"elsewhere":[]})"));
  d->on_main([&] { return d->app->window("listen")->close(); });
}

// ---- docking under a window manager ---------------------------------------------------------------

// openbox on the test display for one test, unless a window manager is there already; stopped at
// the end of the test.
struct WindowManager {
  pid_t pid = 0;
  // A window manager announces itself on a window of its own, which must still exist.
  bool running() {
    std::string check = command_output("xprop -root _NET_SUPPORTING_WM_CHECK 2>&1");
    auto at = check.find("# ");
    if (at == std::string::npos) return false;
    std::string id = check.substr(at + 2);
    id = id.substr(0, id.find_first_of(" \n,"));
    return command_output("xprop -id " + id + " _NET_WM_NAME 2>&1").find("_NET_WM_NAME(") != std::string::npos;
  }
  WindowManager() {
    if (running()) return;
    std::string exe = "/usr/bin/openbox";
    if (!fs::exists(exe)) return;
    std::string display = std::string("DISPLAY=") + std::getenv("DISPLAY");
    std::string home = std::string("HOME=") + (fs::temp_directory_path() / "vrix-openbox").string();
    std::vector<char*> env = {display.data(), home.data(), nullptr};
    char* argv[] = {exe.data(), nullptr};
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()) != 0) pid = 0;
    if (pid) {
      EXPECT_TRUE(test::wait_until([&] { return running(); }, 20s, 25ms)) << "openbox to announce itself on the display";
    }
  }
  ~WindowManager() {
    if (!pid) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // openbox leaves its announcements on the root window; GTK in the next test would take the
    // display for managed and leave its windows' states to a window manager that is gone.
    for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
                             "_NET_ACTIVE_WINDOW", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_NET_NUMBER_OF_DESKTOPS",
                             "_NET_DESKTOP_NAMES", "_NET_DESKTOP_VIEWPORT", "_NET_DESKTOP_GEOMETRY", "_OB_THEME",
                             "_OB_VERSION"})
      (void)command_output(std::string("xprop -root -remove ") + name + " 2>&1");
  }
};

using Clock = std::chrono::steady_clock;

// One client window as the X server sees it, found by its size among the program's windows.
struct XWindow {
  std::string id;
  int x = 0, y = 0;
  bool found = false;
};

XWindow x_window_of_size(int width, int height) {
  std::string tree = command_output("xwininfo -root -tree 2>/dev/null");
  std::string size = fmt::format(" {}x{}+", width, height);
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    // A client window has a class (: ("instance" "Class")); the window manager's frames have none.
    if (line.find(": (\"") == std::string::npos || line.find(size) == std::string::npos) continue;
    XWindow w;
    std::istringstream words(line);
    words >> w.id;
    // The absolute position is the last "+x+y" of the line.
    auto at = line.find_last_of(' ');
    if (std::sscanf(line.c_str() + at + 1, "%d%d", &w.x, &w.y) != 2) continue;
    w.found = true;
    return w;
  }
  return {};
}

std::string x_property(const std::string& id, const std::string& name) {
  return command_output("xprop -id " + id + " " + name + " 2>&1");
}

TEST_F(GtkDesktop, ListenAndInputDockUnderTheBarFollowItAndLeaveByDrag) {
  WindowManager wm;
  if (!wm.running()) GTEST_SKIP() << "no window manager for the test display (openbox is not installed)";
  auto main = d->app->window("main");
  ASSERT_TRUE(main);
  // The bar's centre where a row of both windows fits across the 1920-pixel screen, low enough for
  // the row to fit under it on the 1080-pixel one.
  ASSERT_TRUE(d->on_main([&] { return main->set_size(1200, 300); }));
  ASSERT_TRUE(d->on_main([&] { return main->set_position(360, 0); }));
  XWindow bar;
  EXPECT_TRUE(test::wait_until(
      [&] {
        bar = x_window_of_size(1200, 300);
        return bar.found && bar.x == 360 && bar.y == 0;
      },
      20s, 25ms))
      << "the bar, 1200 x 300, to stand at 360,0";
  ASSERT_TRUE(bar.found) << command_output("xwininfo -root -tree");

  EXPECT_EQ(invoke_outcome(*d, "'open_listen_window', {}"), R"({"ok":null})");
  EXPECT_EQ(invoke_outcome(*d, "'open_input_window', {}"), R"({"ok":null})");
  // One row centred on the bar, 10 points under it, 10 apart: 1080 + 10 + 760 = 1850 wide.
  const int centre = bar.x + 600, top = bar.y + 300 + 10;
  const int listen_x = centre - 925, input_x = listen_x + 1090;
  XWindow listen, input;
  EXPECT_TRUE(test::wait_until(
      [&] {
        listen = x_window_of_size(1080, 520);
        input = x_window_of_size(760, 400);
        return listen.found && input.found && listen.x == listen_x && input.x == input_x && input.y == top;
      },
      20s, 25ms))
      << "Listen and the input window to stand in one row under the bar";
  ASSERT_TRUE(listen.found && input.found) << command_output("xwininfo -root -tree");
  EXPECT_EQ(listen.x, listen_x);
  EXPECT_EQ(listen.y, top);
  EXPECT_EQ(input.x, input_x);
  EXPECT_EQ(input.y, top);
  for (auto* w : {&listen, &input})
    EXPECT_NE(x_property(w->id, "WM_TRANSIENT_FOR").find(bar.id), std::string::npos) << x_property(w->id, "WM_TRANSIENT_FOR");

  // The bar moves: both follow by the same offset (the row, 1850 wide, has 70 pixels of room).
  ASSERT_TRUE(d->on_main([&] { return main->set_position(360 - 30, 0 + 40); }));
  EXPECT_TRUE(test::wait_until(
      [&] {
        listen = x_window_of_size(1080, 520);
        input = x_window_of_size(760, 400);
        return listen.x == listen_x - 30 && input.x == input_x - 30 && listen.y == top + 40 && input.y == top + 40;
      },
      20s, 25ms))
      << "the docked windows to follow the bar by -30,+40";
  EXPECT_EQ(listen.x, listen_x - 30);
  EXPECT_EQ(listen.y, top + 40);
  EXPECT_EQ(input.x, input_x - 30);
  EXPECT_EQ(input.y, top + 40);

  // The bar dragged by its page's drag commands (up, so that the drop below stays out of its zone):
  // it and both docked windows move with the pointer, a step per frame as a page sends them while the
  // pointer moves, each sent before the window manager has answered the one before.
  EXPECT_EQ(invoke_outcome(*d, fmt::format("'hud_drag_start', {{mouseX: {}, mouseY: {}}}", 360 - 30 + 15, 40 + 15)), R"({"ok":null})");
  auto moves = d->page("main", fmt::format("const steps = []; for (let i = 1; i <= 30; ++i) {{ steps.push("
                                            "window.__vrix_bridge__.transport.invoke('hud_drag_move', {{mouseX: {} + i, mouseY: {} - i}}));"
                                            "await new Promise(r => setTimeout(r, 16)); }}"
                                            "return (await Promise.all(steps)).every(v => v === null);",
                                            360 - 30 + 15, 40 + 15));
  ASSERT_TRUE(moves) << moves.error();
  EXPECT_EQ(*moves, "true");
  EXPECT_EQ(invoke_outcome(*d, "'hud_drag_end', {}"), R"({"ok":null})");
  EXPECT_TRUE(test::wait_until(
      [&] {
        bar = x_window_of_size(1200, 300);
        listen = x_window_of_size(1080, 520);
        input = x_window_of_size(760, 400);
        return bar.x == 360 && listen.x == listen_x && input.x == input_x && listen.y == top + 10 && input.y == top + 10;
      },
      20s, 25ms))
      << "the bar and its docked windows to end the drag where the pointer left them";
  EXPECT_EQ(bar.x, 360);
  EXPECT_EQ(bar.y, 10);
  EXPECT_EQ(listen.x, listen_x);
  EXPECT_EQ(listen.y, top + 10);
  EXPECT_EQ(input.x, input_x);
  EXPECT_EQ(input.y, top + 10);

  // "input" dragged out of the zone by its page's drag commands: it stays where it is dropped.
  const int grab_x = input.x + 20, grab_y = input.y + 20;
  const int drop_x = 100, drop_y = 920;  // below the zone: the bar ends at 310, its zone 50 further
  EXPECT_EQ(invoke_outcome(*d, fmt::format("'dock_drag_start', {{window: 'input', mouseX: {}, mouseY: {}}}", grab_x, grab_y)),
            R"({"ok":null})");
  EXPECT_EQ(invoke_outcome(*d, fmt::format("'dock_drag_move', {{window: 'input', mouseX: {}, mouseY: {}}}", drop_x + 20, drop_y + 20)),
            R"({"ok":null})");
  EXPECT_EQ(invoke_outcome(*d, "'dock_drag_end', {window: 'input'}"), R"({"ok":null})");
  EXPECT_TRUE(test::wait_until(
      [&] {
        input = x_window_of_size(760, 400);
        return input.x == drop_x && input.y == drop_y && x_property(input.id, "WM_TRANSIENT_FOR").find(bar.id) == std::string::npos &&
               x_property(input.id, "_NET_WM_STATE").find("STICKY") == std::string::npos;
      },
      20s, 25ms))
      << "the input window to stay undocked where it was dropped";
  EXPECT_EQ(input.x, drop_x);
  EXPECT_EQ(input.y, drop_y);
  EXPECT_EQ(x_property(input.id, "WM_TRANSIENT_FOR").find(bar.id), std::string::npos) << x_property(input.id, "WM_TRANSIENT_FOR");
  EXPECT_EQ(x_property(input.id, "_NET_WM_STATE").find("_NET_WM_STATE_STICKY"), std::string::npos)
      << x_property(input.id, "_NET_WM_STATE");
  EXPECT_EQ(json::Value::parse(invoke_outcome(*d, "'dock_get_state', {}")),
            json::Value::parse(R"({"ok":{"context":false,"input":false,"listen":true}})"));
  // "listen" is still docked and transient for the bar.
  EXPECT_NE(x_property(listen.id, "WM_TRANSIENT_FOR").find(bar.id), std::string::npos);

  fs::path shot = fs::path(VRIX_BINARY_DIR) / "artefacts" / "docked-windows.png";
  fs::create_directories(shot.parent_path());
  command_output("import -window root " + shot.string() + " 2>&1");
  EXPECT_TRUE(fs::exists(shot));
}

// The permissions window under the window manager: centred on the screen, never smaller than its
// rows need (the window manager reads that from WM_NORMAL_HINTS), and closed by its command without
// ending the program.
TEST_F(GtkDesktop, ThePermissionsWindowOpensCentredWithItsMinimumSize) {
  WindowManager wm;
  if (!wm.running()) GTEST_SKIP() << "no window manager for the test display (openbox is not installed)";
  EXPECT_EQ(invoke_outcome(*d, "'open_permissions_window', {}"), R"({"ok":null})");
  XWindow permissions;
  (void)test::wait_until([&] { return (permissions = x_window_of_size(640, 720)).found; }, 20s, 25ms);
  ASSERT_TRUE(permissions.found) << "the permissions window, 640 x 720, to map\n" << command_output("xwininfo -root -tree");
  EXPECT_NE(x_property(permissions.id, "WM_NAME").find("\"Permissions\""), std::string::npos) << x_property(permissions.id, "WM_NAME");
  // Centred as asked: once the window manager has framed it, the frame stands where the window asked
  // to be (north-west gravity) and the page inside it by the frame's left and top edges.
  int left = -1, right = -1, top = -1, bottom = -1;
  std::string extents;
  EXPECT_TRUE(test::wait_until(
      [&] {
        extents = x_property(permissions.id, "_NET_FRAME_EXTENTS");
        permissions = x_window_of_size(640, 720);
        return std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom) == 4 &&
               permissions.x == (1920 - 640) / 2 + left && permissions.y == (1080 - 720) / 2 + top;
      },
      20s, 25ms))
      << "the framed permissions window to stand centred";
  EXPECT_EQ(permissions.x, (1920 - 640) / 2 + left) << extents;
  EXPECT_EQ(permissions.y, (1080 - 720) / 2 + top) << extents;
  const std::string hints = x_property(permissions.id, "WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("program specified minimum size: 480 by 560"), std::string::npos) << hints;

  fs::path shot = fs::path(VRIX_BINARY_DIR) / "artefacts" / "permissions-window.png";
  fs::create_directories(shot.parent_path());
  command_output("import -window root " + shot.string() + " 2>&1");
  EXPECT_TRUE(fs::exists(shot));

  // Closed by the program: the window goes, the program stays.
  EXPECT_EQ(invoke_outcome(*d, "'close_permissions_window', {}"), R"({"ok":null})");
  EXPECT_TRUE(test::wait_until([&] { return !x_window_of_size(640, 720).found; }, 20s, 25ms))
      << "the permissions window to go\n" << command_output("xwininfo -root -tree");
  EXPECT_EQ(invoke_outcome(*d, "'dock_get_state', {}").rfind(R"({"ok":)", 0), 0u);
}

// Spoken practice runs in the page: the program tells the page where the realtime service is, mints
// the secret, and in development lets the web views trust the local stand-in's certificate for its
// host only. The page offers the secret as a sub-protocol, the one way a page's WebSocket can.
TEST_F(GtkDesktop, APageReachesTheRealtimeStandInWithAMintedSecretAndOnlyAtItsTrustedHost) {
  constexpr const char* kToken = "e2e-practice-token";
  auto model = std::make_shared<standin::AccountModel>();
  model->add_token(kToken);
  standin::Server& http = *d->service;
  standin::install_service_routes(http, model);
  standin::install_realtime_session_route(http, model, d->page_secrets);
  std::string error;
  auto script = standin::parse_realtime_script(
      R"([{"after": {"messages": 0}, "send": [{"event": {"type": "session.created", "session": {"id": "sess_page"}}}]}])", &error);
  ASSERT_TRUE(script) << error;
  d->page_realtime->set_script(std::move(*script));
  const std::size_t accepts_before = d->page_realtime->tcp_accepts();
  const std::size_t handshakes_before = d->page_realtime->connections().size();

  const std::string page_script =
      "const mint = () => window.__vrix_bridge__.transport.invoke('start_practice_voice',"
      "  {token: '" + std::string(kToken) + "', instructions: 'Interview me for a support role.'});\n"
      "const open = (origin, minted) => new Promise((resolve) => {\n"
      "  const ws = new WebSocket(origin + '/v1/realtime?model=' + encodeURIComponent(minted.model),\n"
      "                           ['realtime', 'openai-insecure-api-key.' + minted.clientSecret]);\n"
      "  ws.onmessage = (e) => { resolve({protocol: ws.protocol, event: JSON.parse(e.data)}); ws.close(1000); };\n"
      "  ws.onerror = () => resolve('refused');\n"
      "  ws.onclose = () => resolve('closed');\n"
      "});\n"
      "const origin = window.__vrix_settings__.realtimeOrigin;\n"
      "const trusted = await open(origin, await mint());\n"
      "const other = await open(" + json::write(json::Value(d->page_realtime_by_name())) + ", await mint());\n"
      "return {origin, trusted, other};";
  auto r = d->page("main", page_script);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::Value::parse(*r),
            (json::Value{{"origin", d->page_realtime->origin()},
                         {"trusted", json::Value{{"event", json::Value{{"event_id", "event_standin_1_1"},
                                                                       {"session", json::Value{{"id", "sess_page"}}},
                                                                       {"type", "session.created"}}},
                                                 {"protocol", "realtime"}}},
                         {"other", "refused"}}));

  // Both reached the stand-in; only the trusted host got past TLS to an upgrade, and that one came
  // with the secret as a sub-protocol and no Authorization header.
  EXPECT_GE(d->page_realtime->tcp_accepts(), accepts_before + 2);
  auto connections = d->page_realtime->connections();
  ASSERT_EQ(connections.size(), handshakes_before + 1);
  const auto& handshake = connections.back().handshake;
  EXPECT_TRUE(handshake.accepted);
  EXPECT_EQ(handshake.target, "/v1/realtime?model=gpt-realtime-2.1-mini");
  EXPECT_EQ(handshake.header("authorization"), std::nullopt);
  EXPECT_TRUE(handshake.header("sec-websocket-protocol").value_or("").starts_with("realtime, openai-insecure-api-key."))
      << handshake.header("sec-websocket-protocol").value_or("none");
  EXPECT_EQ(d->page_secrets->minted(), 2u);
}

// The program itself, started on a stored Dock preference under the window manager: "main" is
// the program's task-bar entry exactly when the preference lists it.
TEST_F(GtkDesktop, TheProgramStartsAndMapsItsMainWindowListedAsItsPreferenceSays) {
  WindowManager wm;
  if (!wm.running()) GTEST_SKIP() << "no window manager for the test display (openbox is not installed)";
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "listed" : "not listed");
    fs::path home = d->dir / (visible ? "program-listed" : "program-unlisted");
    fs::create_directories(home / "data" / "app.vrix.desktop");
    std::ofstream(home / "data" / "app.vrix.desktop" / "vrix-settings.json")
        << fmt::format(R"({{"macDockAppearance":{{"visible":{}}}}})", visible);
    std::string data = "XDG_DATA_HOME=" + (home / "data").string(), state = "XDG_STATE_HOME=" + (home / "state").string(),
                cache = "XDG_CACHE_HOME=" + (home / "cache").string(), display = std::string("DISPLAY=") + std::getenv("DISPLAY");
    std::string lsan = "LSAN_OPTIONS=detect_leaks=0";
    // Its own single-instance folder too, so that no other running copy takes the launch over.
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::string runtime = "XDG_RUNTIME_DIR=" + (home / "run").string();
    std::vector<char*> env = {data.data(), state.data(), cache.data(), runtime.data(), display.data(), lsan.data(), nullptr};
    std::string exe = std::string(VRIX_BINARY_DIR) + "/src/vrix";
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    // Our window is the one owned by the program's process and titled "Vrix".
    std::string id, props, info;
    const bool mapped = test::wait_until(
        [&] {
          std::string tree = run_output("xwininfo -root -tree 2>/dev/null");
          for (auto pos = tree.find("\"Vrix\": (\"vrix\""); pos != std::string::npos; pos = tree.find("\"Vrix\": (\"vrix\"", pos + 1)) {
            auto start = tree.rfind('\n', pos);
            id = tree.substr(start + 1, tree.find(' ', tree.find_first_not_of(' ', start + 1)) - start - 1);
            info = run_output("xwininfo -id " + id + " 2>/dev/null");
            // A first launch: the welcome covers the screen.
            if (info.find("Map State: IsViewable") != std::string::npos && info.find("Width: 1920") != std::string::npos) return true;
          }
          return false;
        },
        10s, 50ms);
    // The start-up's last step sets the listing; give the window manager its turn to write it.
    if (mapped) {
      EXPECT_TRUE(test::wait_until(
          [&] {
            props = run_output("xprop -id " + id + " 2>/dev/null");
            return (props.find("_NET_WM_STATE_SKIP_TASKBAR") == std::string::npos) == visible;
          },
          5s, 50ms))
          << "the window manager to list the window " << (visible ? "in" : "out of") << " the task bar";
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(mapped) << "no viewable \"Vrix\" window as wide as the screen appeared";
    // The floating panel as Linux has it: above the others, on every workspace (openbox keeps that
    // as the desktop 0xFFFFFFFF), undecorated, a normal window (task bars leave utility windows
    // out) with an alpha channel and our icon.
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_DESKTOP(CARDINAL) = 4294967295", "_NET_WM_WINDOW_TYPE_NORMAL",
                              "_NET_WM_ICON("})
      EXPECT_NE(props.find(state), std::string::npos) << state << "\n" << props;
    EXPECT_EQ(props.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << props;
    EXPECT_EQ(props.find("_NET_WM_STATE_SKIP_TASKBAR") == std::string::npos, visible) << props;
    EXPECT_EQ(props.find("_NET_WM_STATE_SKIP_PAGER") == std::string::npos, visible) << props;
    EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << props;
    EXPECT_NE(info.find("Depth: 32"), std::string::npos) << info;
  }
}

// ---- global shortcuts pressed on the display -------------------------------------------------------

// The program's windows that the X server shows now, by their X ids.
std::vector<std::string> viewable_program_windows() {
  std::istringstream ids(command_output(fmt::format("xdotool search --onlyvisible --pid {} 2>/dev/null", ::getpid())));
  std::vector<std::string> out{std::istream_iterator<std::string>(ids), std::istream_iterator<std::string>()};
  std::sort(out.begin(), out.end());
  return out;
}

std::string map_state(const std::string& id) {
  std::string info = command_output("xwininfo -id " + id + " 2>/dev/null");
  auto at = info.find("Map State: ");
  return at == std::string::npos ? "gone" : info.substr(at + 11, info.find('\n', at) - at - 11);
}

template <class F>
bool within(std::chrono::seconds limit, F done) {
  return test::wait_until(done, limit, 25ms);
}

TEST_F(GtkDesktop, GlobalShortcutsPressedOnTheDisplayDriveTheWindows) {
  WindowManager wm;
  if (!wm.running()) GTEST_SKIP() << "no window manager for the test display (openbox is not installed)";
  // Whatever earlier cases left open, the Listen window starts closed.
  EXPECT_EQ(invoke_outcome(*d, "'close_listen_window', {}"), R"({"ok":null})");
  auto main = d->app->window("main");
  ASSERT_TRUE(main);
  // The bar where the docked row fits on the screen, whatever size the start-up's screens gave it.
  ASSERT_TRUE(d->on_main([&] { return main->set_size(1200, 800); }));
  ASSERT_TRUE(d->on_main([&] { return main->set_position(360, 0); }));
  EXPECT_TRUE(within(20s, [] {
    auto bar = x_window_of_size(1200, 800);
    return bar.found && bar.x == 360 && bar.y == 0;
  })) << command_output("xwininfo -root -tree");

  // Opacity: the main page hears the toggle.
  EXPECT_EQ(d->page("main",
                    "window.__toggles = 0;"
                    "await window.__vrix_bridge__.transport.listen('toggle-background-opacity', () => window.__toggles++);"
                    "return true;")
                .value_or("?"),
            "true");
  command_output("xdotool key ctrl+shift+o");
  EXPECT_EQ(d->page_until("main", "return window.__toggles;", "1"), "1");

  // Listen: opened docked under the bar, then closed.
  command_output("xdotool key ctrl+shift+l");
  XWindow listen;
  auto docked_under_main = [&] {
    auto w = d->app->window("listen");
    if (!w || !d->on_main([&] { return w->is_visible(); })) return false;
    listen = x_window_of_size(1080, 520);
    // The bar's window (1200 x 800 here, before onboarding sizes it) leaves no room under or above
    // it on the 1080-pixel screen, nor room to make: against the screen's top.
    return listen.found && map_state(listen.id) == "IsViewable" && listen.y == 0;
  };
  EXPECT_TRUE(within(20s, docked_under_main)) << command_output("xwininfo -root -tree");
  ASSERT_TRUE(listen.found);
  command_output("xdotool key ctrl+shift+l");
  EXPECT_TRUE(within(20s, [&] { return map_state(listen.id) == "IsUnMapped"; })) << map_state(listen.id);
  EXPECT_FALSE(d->on_main([&] { return d->app->window("listen")->is_visible(); }));

  // Hide: every window of the program goes, and exactly those come back.
  auto shown = viewable_program_windows();
  ASSERT_FALSE(shown.empty());
  command_output("xdotool key ctrl+shift+h");
  EXPECT_TRUE(within(20s, [&] {
    return std::all_of(shown.begin(), shown.end(), [](const std::string& id) { return map_state(id) == "IsUnMapped"; });
  })) << command_output("xwininfo -root -tree");
  EXPECT_TRUE(viewable_program_windows().empty());
  command_output("xdotool key ctrl+shift+h");
  EXPECT_TRUE(within(20s, [&] {
    return std::all_of(shown.begin(), shown.end(), [](const std::string& id) { return map_state(id) == "IsViewable"; });
  })) << command_output("xwininfo -root -tree");
  EXPECT_EQ(viewable_program_windows(), shown);
  EXPECT_EQ(map_state(listen.id), "IsUnMapped") << "a window hidden before stays hidden";

  fs::path shot = fs::path(VRIX_BINARY_DIR) / "artefacts" / "global-shortcuts.png";
  fs::create_directories(shot.parent_path());
  command_output("import -window root " + shot.string() + " 2>&1");
  EXPECT_TRUE(fs::exists(shot));
}

// ---- overlay panels and the small windows under a window manager ---------------------------------

bool x_mapped(const std::string& id) {
  return command_output("xwininfo -id " + id + " 2>&1").find("Map State: IsViewable") != std::string::npos;
}

// The client window of the given size once `done` holds for it (else the last one seen).
template <class Done>
XWindow await_x_window(int width, int height, Done done) {
  XWindow w;
  const bool there = test::wait_until(
      [&] {
        w = x_window_of_size(width, height);
        return w.found && done(w);
      },
      20s, 25ms);
  EXPECT_TRUE(there) << "a window of " << width << " x " << height << " to stand as asked";
  return w;
}

// What the window manager's size hints say of a window: whether its size is fixed.
bool x_size_is_fixed(const std::string& id, int width, int height) {
  return x_property(id, "WM_NORMAL_HINTS").find(fmt::format("program specified maximum size: {} by {}", width, height)) !=
         std::string::npos;
}

// From the bar's page: the Settings panel takes the docked Listen window's place and gives it back;
// a detached note is a free, resizable window on its note; the what's-new window is an ordinary
// framed window in the middle of the screen.
TEST_F(GtkDesktop, OverlayPanelsDetachedNotesAndWhatsNewTakeTheirPlacesUnderTheWindowManager) {
  WindowManager wm;
  if (!wm.running()) GTEST_SKIP() << "no window manager for the test display (openbox is not installed)";
  MainAsTheBar shrunk(*d);
  auto main = d->app->window("main");
  // The bar at the top of the screen, so that everything under it fits on the screen.
  ASSERT_TRUE(d->on_main([&] { return main->set_position(750, 0); }));
  XWindow bar = await_x_window(420, 58, [](const XWindow& w) { return w.x == 750 && w.y == 0; });
  ASSERT_TRUE(bar.found && bar.x == 750 && bar.y == 0) << command_output("xwininfo -root -tree");

  EXPECT_EQ(invoke_outcome(*d, "'open_listen_window', {}"), R"({"ok":null})");
  XWindow listen = await_x_window(1080, 520, [](const XWindow& w) { return x_mapped(w.id) && w.y == 58 + 10; });
  ASSERT_TRUE(listen.found && x_mapped(listen.id)) << command_output("xwininfo -root -tree");
  EXPECT_EQ(listen.y, 68) << "docked under the bar";

  EXPECT_EQ(invoke_outcome(*d, "'open_panel_window', {}"), R"({"ok":null})");
  // Centred under the bar's frame, 10 below it: 750 + (420 - 900) / 2 across, 0 + 58 + 10 down.
  XWindow panel = await_x_window(900, 600, [](const XWindow& w) { return x_mapped(w.id) && w.x == 510 && w.y == 68; });
  ASSERT_TRUE(panel.found && x_mapped(panel.id)) << command_output("xwininfo -root -tree");
  EXPECT_EQ(panel.x, 510);
  EXPECT_EQ(panel.y, 68);
  EXPECT_TRUE(test::wait_until([&] { return !x_mapped(listen.id); }, 5s, 25ms)) << "the docked window to give the panel its place";
  // Its page on the Settings route before the picture is taken.
  EXPECT_EQ(d->page_until("panel", "return location.hash;", R"("#/panel")"), R"("#/panel")");
  fs::path shot = fs::path(VRIX_BINARY_DIR) / "artefacts" / "settings-panel-under-the-bar.png";
  fs::create_directories(shot.parent_path());
  command_output("import -window root " + shot.string() + " 2>&1");
  EXPECT_TRUE(fs::exists(shot));

  EXPECT_EQ(invoke_outcome(*d, "'close_panel_window', {}"), R"({"ok":null})");
  EXPECT_TRUE(test::wait_until([&] { return x_mapped(listen.id) && !x_mapped(panel.id); }, 5s, 25ms))
      << "the panel to go and the docked window to come back";
  EXPECT_TRUE(x_mapped(listen.id)) << "the docked window is back";
  EXPECT_FALSE(x_mapped(panel.id));

  EXPECT_EQ(invoke_outcome(*d, "'open_detached_note_window', {noteId: 'e2e-note-7', title: 'Draft', width: 520, height: 430}"),
            R"({"ok":null})");
  XWindow note = await_x_window(520, 430, [](const XWindow& w) { return x_mapped(w.id); });
  ASSERT_TRUE(note.found) << command_output("xwininfo -root -tree");
  EXPECT_FALSE(x_size_is_fixed(note.id, 520, 430)) << x_property(note.id, "WM_NORMAL_HINTS");
  EXPECT_NE(x_property(note.id, "WM_NAME").find("\"Draft\""), std::string::npos) << x_property(note.id, "WM_NAME");
  EXPECT_EQ(d->page_until("detached-note-e2e-note-7", "return location.hash;", R"("#/detached-note?noteId=e2e-note-7")"),
            R"("#/detached-note?noteId=e2e-note-7")");
  EXPECT_EQ(invoke_outcome(*d, "'close_detached_note_window', {noteId: 'e2e-note-7'}"), R"({"ok":null})");

  EXPECT_EQ(invoke_outcome(*d, "'open_whats_new_window', {}"), R"({"ok":null})");
  XWindow news = await_x_window(440, 380, [](const XWindow& w) { return x_mapped(w.id); });
  ASSERT_TRUE(news.found) << command_output("xwininfo -root -tree");
  EXPECT_NE(x_property(news.id, "WM_NAME").find("\"Vrix\""), std::string::npos) << x_property(news.id, "WM_NAME");
  EXPECT_TRUE(x_size_is_fixed(news.id, 440, 380)) << x_property(news.id, "WM_NORMAL_HINTS");
  // Framed by the window manager (a title bar above it), and beside the bar, never over it, give or
  // take that frame.
  int left = 0, right = 0, top = 0, bottom = 0;
  const std::string extents = x_property(news.id, "_NET_FRAME_EXTENTS");
  ASSERT_EQ(std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom), 4) << extents;
  EXPECT_GT(top, 0) << extents;
  const Frame bar_now = frame_of(*d, "main");
  const bool over_bar = news.x - left < bar_now.x + bar_now.width && bar_now.x < news.x + 440 + right &&
                        news.y - top < bar_now.y + bar_now.height && bar_now.y < news.y + 380 + bottom;
  EXPECT_FALSE(over_bar) << "what's new at " << news.x << "," << news.y << ", the bar at " << bar_now.x << "," << bar_now.y;
  EXPECT_EQ(invoke_outcome(*d, "'close_whats_new_window', {}"), R"({"ok":null})");
  EXPECT_TRUE(test::wait_until([&] { return !x_window_of_size(440, 380).found; }, 5s, 25ms)) << "the what's-new window to go";
}

}  // namespace
}  // namespace vrix
