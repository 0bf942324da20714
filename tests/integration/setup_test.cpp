// The setup step as the program runs it: shared states, global shortcuts from the stored settings,
// the main window as a see-through panel, its focus handler and the delayed restyle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "account/settings.hpp"
#include "capture/screen_capture.hpp"
#include "databases.hpp"
#include "desktop/auth_window.hpp"
#include "desktop/onboarding_windows.hpp"
#include "desktop/update_window.hpp"
#include "desktop/cursor_app_handle.hpp"
#include "desktop/cursor_private_state.hpp"
#include "desktop/dock_preferences.hpp"
#include "desktop/screen_analysis.hpp"
#include "desktop/desktop_states.hpp"
#include "desktop/notch.hpp"
#include "desktop/shortcuts.hpp"
#include "headless/headless_desktop.hpp"
#include "notch/screen_tops.hpp"
#include "desktop/window_appearance.hpp"
#include "opener/url_opener.hpp"
#include "realtime/listen_context.hpp"
#include "realtime/reading_follow_state.hpp"
#include "run_events.hpp"
#include "shortcuts/shortcut_backend.hpp"
#include "base/json.hpp"
#include "test_app.hpp"
#include "training/training_speech_state.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a missing log looks the same as one
// without matching lines.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path log_file(const fs::path& root) { return root / "state" / "app.vrix.desktop" / "logs" / "Vrix.log"; }

// Keeps the file's order and drops the newlines. The needle may match anywhere in a line, so a
// short one also finds longer names that start with it.
std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.find(needle) != std::string::npos) out.push_back(l);
  return out;
}

// A test app whose shortcut backend the test holds, started on a settings file holding `settings`.
struct ShortcutRig {
  // Member order matters: the backend and the root must exist before the app is built on them, and
  // the app, declared last, is destroyed first.
  std::shared_ptr<platform::MemoryShortcutBackend> backend = std::make_shared<platform::MemoryShortcutBackend>();
  fs::path root = test::make_temp_root();
  std::unique_ptr<test::TestApp> app;

  // `settings` is JSON text pasted in unchecked as the value of "settings", which lets a test
  // store malformed or extreme records. Empty text leaves the root without a file.
  // `held_elsewhere` lists accelerators that another program is to hold already.
  explicit ShortcutRig(const std::string& settings, std::vector<std::string> held_elsewhere = {}) {
    if (!settings.empty()) {
      auto file = root / "data" / "app.vrix.desktop" / "vrix-settings.json";
      fs::create_directories(file.parent_path());
      // The temporary stream closes at the end of the statement, so the file is complete before
      // the app below starts.
      std::ofstream(file) << R"({"settings":)" << settings << "}";
    }
    // Has to happen before the app is built, since start-up is when the default shortcuts are
    // registered.
    for (const auto& h : held_elsewhere) backend->hold_elsewhere(h);
    // A local copy lets the hook capture the shared pointer by value instead of `this`.
    auto b = backend;
    app = std::make_unique<test::TestApp>(test::TestAppOptions{
        .platform = [b](platform::Platform& p, shell::Application&) { p.shortcuts = b; },
        .root = root});
  }
  // The first star unwraps the lock result, the second reaches the guarded map. Callers get a copy
  // taken under the lock, so using operator[] on it, which inserts missing keys, can't alter the
  // application's own map.
  std::unordered_map<std::string, std::string> map() {
    auto m = app->app().state().get<desktop::ShortcutMap>()->lock();
    return **m;
  }
  // Matches the fixed start of the line, so it counts refused shortcuts whatever the reason given.
  std::vector<std::string> warnings() {
    return lines_with(read(log_file(root)), "[app_lib::shortcuts][WARN] Failed to register default shortcut");
  }
};

TEST(Setup, RegistersEveryOwnSharedStateInItsInitialState) {
  test::TestApp t;
  auto& s = t.app().state();
  EXPECT_TRUE(s.has<realtime::ReadingFollowState>());
  EXPECT_TRUE(s.has<training::TrainingSpeechState>());
  EXPECT_TRUE(s.has<realtime::ListenContextStore>());
  EXPECT_TRUE(s.has<notes::NotesDb>());
  EXPECT_TRUE(s.has<ResumeDb>());
  EXPECT_TRUE(s.has<ConversationsDb>());
  EXPECT_TRUE(s.has<usage_outbox::UsageOutbox>());
  EXPECT_TRUE(s.has<desktop::DockState>());
  EXPECT_TRUE(s.has<desktop::HudDragState>());
  EXPECT_TRUE(s.has<desktop::OverlayMemory>());
  EXPECT_TRUE(s.has<desktop::HideState>());
  EXPECT_TRUE(s.has<capture::FramePipelines>());
  // The Dock's listening record and the screen-analysis request belong to this application alone.
  EXPECT_FALSE(s.get<desktop::DockListening>()->active.load());
  EXPECT_FALSE(s.get<desktop::PendingScreenAnalysis>()->pending.load());
  // The onboarding windows' flags exist before any of the windows, unarmed.
  for (std::shared_ptr<desktop::ProgramCloseFlag> flag :
       {std::shared_ptr<desktop::ProgramCloseFlag>(s.get<desktop::AuthWindowCloseFlag>()),
        std::shared_ptr<desktop::ProgramCloseFlag>(s.get<desktop::PermissionsWindowCloseFlag>()),
        std::shared_ptr<desktop::ProgramCloseFlag>(s.get<desktop::UpdateWindowCloseFlag>())}) {
    // Stops the test on a missing state, since the next line dereferences the pointer. The three
    // flag types are viewed through their common base so that one loop can check them.
    ASSERT_TRUE(flag);
    EXPECT_FALSE(flag->armed || flag->program_close);
  }
  auto cursor = s.get<desktop::CursorPrivateState>();
  ASSERT_TRUE(cursor);
  // The guard is a named variable and stays locked to the end of the test, while the locks further
  // down are temporaries released within their own statements.
  auto c = cursor->lock();
  ASSERT_TRUE(c);
  // The private cursor was started on the way and reported once: unsupported on this desktop.
  EXPECT_FALSE((*c)->error);
  EXPECT_EQ((*c)->revision, 1u);
  EXPECT_FALSE((*c)->supported || (*c)->enabled);
  EXPECT_FALSE(**s.get<realtime::ReadingFollowState>()->lock());
  EXPECT_FALSE(**s.get<training::TrainingSpeechState>()->lock());
  EXPECT_FALSE(**s.get<realtime::ListenContextStore>()->lock());
  EXPECT_FALSE(**s.get<desktop::HideState>()->lock());
  // The free function takes no application argument, so this shows that start-up has recorded this
  // app's handle for it.
  EXPECT_EQ(desktop::cursor_app_handle(), t.handle());
}

TEST(Setup, TheTenStoredShortcutsAreRegisteredInOrderWithoutWarnings) {
  // Two of the ten are stored; the other eight come from the defaults. Giving the private cursor
  // keys raises the count to ten, against nine grabs with the defaults.
  ShortcutRig rig(R"({"shortcuts":{"listen":"Alt+F1","cursorPrivate":"Ctrl+Alt+K"}})");
  auto map = rig.map();
  EXPECT_EQ(map.size(), 10u);
  EXPECT_EQ(map["listen"], "Alt+F1");                      // the stored accelerator, not only defaults
  // The stored member is "cursorPrivate" but the map key is "cursor_private"; the opacity names
  // differ in the same way.
  EXPECT_EQ(map["cursor_private"], "Ctrl+Alt+K");
  EXPECT_EQ(map["opacity_up"], "CommandOrControl+Shift+Up");
  // Ten grabbed combinations for ten actions mean that no two of them share keys.
  EXPECT_EQ(rig.backend->grabbed().size(), 10u);
  EXPECT_TRUE(rig.warnings().empty());
}

// Of the ten default shortcuts nine have keys: the private cursor's has none off macOS.
constexpr std::size_t kDefaultGrabs = 9;

TEST(Setup, AShortcutThatCannotBeRegisteredGivesOneWarningAndTheOthersRegister) {
  struct Case {
    const char* name;
    std::string settings;
    std::vector<std::string> held_elsewhere;
    std::string warning;
    const char* missing;
  };
  // In the first case "hide" asks for the default keys of "listen" and loses, so the earlier
  // action keeps them. The second shows that keys are compared after parsing: "shift+ctrl+l" is
  // the same combination as "CommandOrControl+Shift+L" here. The third is refused by the backend
  // and the fourth by the parser, each with its own text after the common start.
  const Case cases[] = {
      {"taken by an earlier action", R"({"shortcuts":{"hide":"CommandOrControl+Shift+L"}})", {},
       "[app_lib::shortcuts][WARN] Failed to register default shortcut 'hide' (CommandOrControl+Shift+L): Shortcut "
       "'CommandOrControl+Shift+L' is already in use",
       "hide"},
      {"spelled differently", R"({"shortcuts":{"notes":"shift+ctrl+l"}})", {},
       "[app_lib::shortcuts][WARN] Failed to register default shortcut 'notes' (shift+ctrl+l): Shortcut 'shift+ctrl+l' "
       "is already in use",
       "notes"},
      {"held by another program", "", {"CommandOrControl+Shift+O"},
       "[app_lib::shortcuts][WARN] Failed to register default shortcut 'opacity' (CommandOrControl+Shift+O): the key "
       "combination Control+Shift+O is held by another program",
       "opacity"},
      {"does not parse", R"({"shortcuts":{"panel":"Shift+Nope"}})", {},
       "[app_lib::shortcuts][WARN] Failed to register default shortcut 'panel' (Shift+Nope): Couldn't parse accelerator "
       "\"Shift+Nope\": unknown key \"Nope\"",
       "panel"},
  };
  for (const auto& c : cases) {
    ShortcutRig rig(c.settings, c.held_elsewhere);
    auto warnings = rig.warnings();
    // An assertion, because the next check reads element 0.
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    // The line is the exact text after the date and time.
    EXPECT_EQ(warnings[0].substr(22), c.warning) << c.name;
    auto map = rig.map();
    // Nine minus the refused one leaves eight, so the failure neither stops the shortcuts after it
    // nor undoes those before it.
    EXPECT_EQ(map.size(), kDefaultGrabs - 1) << c.name;
    EXPECT_FALSE(map.contains(c.missing)) << c.name;
    EXPECT_EQ(rig.backend->grabbed().size(), kDefaultGrabs - 1) << c.name;
  }
}

// No stored setting, however odd, may keep the program from starting: each case starts it on such a
// file and expects it up, the shortcuts that can be registered registered, one warning per refused one.
TEST(Setup, HostileStoredSettingsNeverStopTheStart) {
  // Builds nested empty arrays: deep(2) gives "[[]]".
  auto deep = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The JSON itself is valid and just the accelerators are odd, so the record loads and the ten
  // strings reach the shortcut parser. Among them are 2^31 as a key number, a number beyond 64
  // bits, modifiers without a key, a NUL character, a non-ASCII key and a name of 100,000 letters.
  std::string all_odd = R"({"shortcuts":{"listen":"F2147483648","answer":"F99999999999999999999999","panel":"+",)"
                        R"("notes":"Shift+Shift","context":"\u0000","hide":"Ctrl+é","opacity":")" +
                        std::string(100'000, 'K') + R"(","opacityUp":"F-1","opacityDown":"Alt+F0","cursorPrivate":"++"}})";
  struct Case {
    const char* name;
    std::string settings;
    std::size_t shortcut_warnings;
    std::size_t registered;
    std::string store_warning;  // a line of the store about the whole file, or none
  };
  // What is damaged decides the outcome. An odd accelerator costs that shortcut alone. A record of
  // the wrong shape falls back to the nine default grabs without a store warning. A file that
  // can't be parsed also gives the defaults, but with one store warning. 1e400 is past the largest
  // double, about 1.8e308, while the 30-digit integer isn't. kMaxDepth − 5 arrays inside two
  // objects make kMaxDepth − 3 levels, still within the limit.
  const Case cases[] = {
      {"a key number past every integer", R"({"shortcuts":{"listen":"CommandOrControl+F2147483648"}})", 1, kDefaultGrabs - 1, ""},
      {"ten odd accelerators", all_odd, 10, 0, ""},
      {"huge numbers", R"({"autoDeleteDays":123456789012345678901234567890,"alwaysOnTop":-99999999999999999999})", 0, kDefaultGrabs, ""},
      {"a number past every double", R"({"autoDeleteDays":1e400})", 0, kDefaultGrabs, "number overflow"},
      {"deep values inside the record", R"({"qualityMode":)" + deep(json::kMaxDepth - 5) + "}", 0, kDefaultGrabs, ""},
      {"values deeper than any file may be", deep(200'000), 0, kDefaultGrabs, "invalid JSON: nested deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShortcutRig rig(c.settings);
    // An answered command is the proof that start-up got through.
    auto version = rig.app->invoke("get_version");
    ASSERT_TRUE(version.ok);
    EXPECT_EQ(rig.warnings().size(), c.shortcut_warnings);
    EXPECT_EQ(rig.backend->grabbed().size(), c.registered);
    // The store logs under its own name, so these lines are counted apart from the shortcut
    // warnings.
    auto store_lines = lines_with(read(log_file(rig.root)), "[app_lib::store][WARN]");
    if (c.store_warning.empty()) {
      EXPECT_TRUE(store_lines.empty());
    } else {
      ASSERT_EQ(store_lines.size(), 1u);
      EXPECT_NE(store_lines[0].find(c.store_warning), std::string::npos) << store_lines[0];
    }
  }
}

TEST(Shortcuts, ReRegisteringReplacesSwitchesOffOrRefusesAsTheAcceleratorSays) {
  ShortcutRig rig("");
  auto& app = rig.app->app();
  auto map = app.state().get<desktop::ShortcutMap>();
  auto hide = app.state().get<desktop::HideState>();
  auto reg = [&](std::string_view type, std::string_view accel) {
    Result<void> r;
    // The result is written through a reference from the main thread, so this relies on on_main
    // returning after the lambda has run.
    rig.app->on_main([&] { r = desktop::register_shortcut(app, *map, hide, type, accel); });
    return r;
  };
  // Compares parsed combinations, so the spelling doesn't matter. The parse result is dereferenced
  // unchecked: pass accelerators that parse.
  auto grabbed = [&](std::string_view accel) { return rig.backend->grabbed().contains(*platform::parse_accelerator(accel)); };

  // Types are named by their map keys, so "opacity_up" is known while "opacityUp", the name in the
  // settings file, is refused.
  EXPECT_EQ(reg("opacityUp", "Alt+U"), Result<void>(fail("Unknown shortcut type: opacityUp")));
  // The same text again calls nothing; the same keys spelled differently are in use.
  EXPECT_TRUE(reg("listen", "CommandOrControl+Shift+L"));
  EXPECT_EQ(reg("listen", "ctrl+shift+L"), Result<void>(fail("Shortcut 'ctrl+shift+L' is already in use")));
  EXPECT_EQ(reg("notes", "CommandOrControl+Shift+L"),
            Result<void>(fail("Shortcut 'CommandOrControl+Shift+L' is already in use")));
  // The refused request for the keys of "listen" has left "notes" with its own.
  EXPECT_EQ(rig.map()["notes"], "CommandOrControl+Shift+N");
  // A new accelerator replaces the old one with the plug-in and in the map.
  EXPECT_TRUE(reg("listen", "Alt+F2"));
  EXPECT_TRUE(grabbed("Alt+F2"));
  EXPECT_FALSE(grabbed("CommandOrControl+Shift+L"));
  EXPECT_EQ(rig.map()["listen"], "Alt+F2");
  // A blank accelerator switches the action off.
  EXPECT_TRUE(reg("listen", "  "));
  // Switching off must release the keys as well as remove the map entry; otherwise they would stay
  // grabbed with no action recorded for them.
  EXPECT_FALSE(grabbed("Alt+F2"));
  EXPECT_FALSE(rig.map().contains("listen"));
  // A refused registration leaves the previous one in place.
  rig.backend->hold_elsewhere("Alt+F3");
  EXPECT_FALSE(reg("notes", "Alt+F3"));
  EXPECT_EQ(rig.map()["notes"], "CommandOrControl+Shift+N");
  // Map and backend must still agree after the refusal. If the old keys were given up before the
  // new ones were granted, and not taken back, the map would name a shortcut that no longer works.
  EXPECT_TRUE(grabbed("CommandOrControl+Shift+N"));
}

TEST(Setup, APressedShortcutIsLoggedAndActsOnlyOnThePress) {
  ShortcutRig rig("");
  // Pressed as "Control" though registered as "CommandOrControl": off macOS both mean the same
  // keys.
  ASSERT_TRUE(rig.backend->press("Control+Shift+Up"));
  ASSERT_TRUE(rig.backend->press("CommandOrControl+Shift+O"));
  rig.app->on_main([] {});  // the handlers run on the main thread; let them
  auto& events = rig.app->events();
  auto adjust = events.named("adjust-background-opacity");
  ASSERT_EQ(adjust.size(), 1u);
  EXPECT_EQ(adjust[0].payload.text, "10");
  EXPECT_EQ(events.named("toggle-background-opacity").size(), 1u);
  auto log = read(log_file(rig.root));
  EXPECT_EQ(lines_with(log, "[app_lib::shortcuts][INFO] 🔥 Shortcut triggered: opacity_up").size(), 1u);
  // Two lines for one press of this shortcut, because "opacity" is also the start of "opacity_up"
  // and the search matches both.
  EXPECT_EQ(lines_with(log, "[app_lib::shortcuts][INFO] 🔥 Shortcut triggered: opacity").size(), 2u);
}

TEST(Setup, TheMainWindowBecomesAShownTransparentPanel) {
  test::TestApp t;
  auto main = t.window("main");
  ASSERT_TRUE(main);
  // An empty call on the main thread lets the work queued there during start-up finish before the
  // style is read.
  t.on_main([] {});
  EXPECT_TRUE(main->options().visible);
  EXPECT_EQ(main->recorded_style().opaque, false);
  EXPECT_EQ(main->recorded_style().frame, shell::FrameStyle::panel);
  EXPECT_EQ(main->recorded_style().workspaces, desktop::kPanelWorkspaces);
  EXPECT_EQ(main->recorded_style().level, shell::WindowLevel::screen_saver);
}

TEST(Setup, EveryFocusChangeOfTheMainWindowRestoresItsLook) {
  test::TestApp t;
  auto main = t.window("main");
  t.on_main([] {});  // the handler is attached through the event-loop queue
  for (auto kind : {shell::WindowEventKind::focused, shell::WindowEventKind::unfocused}) {
    // Spoils both properties and then sends the event within one main-thread task, so the checks
    // below see what the focus handler put back and not the values from start-up.
    t.on_main([&] {
      (void)main->update_style({.opaque = true});
      (void)main->update_style({.workspaces = shell::WorkspaceBehavior{}});
      main->simulate(kind);
    });
    EXPECT_EQ(main->recorded_style().opaque, false);
    EXPECT_EQ(main->recorded_style().workspaces, desktop::kPanelWorkspaces);
  }
  t.on_main([&] {
    (void)main->update_style({.opaque = true});
    // The counterpart: a move isn't a focus change, so the spoiled value has to stay. This shows
    // that the handler picks its events and that nothing else restores the look.
    main->simulate(shell::WindowEventKind::moved);
  });
  EXPECT_EQ(main->recorded_style().opaque, true);
}

// The restyles wait on the platform's clock; moved by hand, a restyle is due exactly at its delay.
// A due restyle is handed to the main thread within the clock's advance, so the next call on the
// main thread finds it done.
struct RestyleFixture {
  // Declared before the app, whose initialiser copies this pointer into the platform hook. The
  // window lookup comes last because it needs the running app.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  test::TestApp t{test::TestAppOptions{.platform = [c = clock](platform::Platform& p, shell::Application&) { p.clock = c; }}};
  std::shared_ptr<headless::Window> main = t.window("main");

  // Undoes the look, so that a later see-through reading can be put down to a new restyle.
  void make_opaque() {
    t.on_main([&] { (void)main->update_style({.opaque = true}); });
  }
  // Reading doesn't reset anything: once restyled, this stays true until make_opaque is called
  // again.
  bool restyled() {
    bool see_through = false;
    t.on_main([&] { see_through = main->recorded_style().opaque == false; });
    return see_through;
  }
};

TEST(Setup, TheDelayedRestyleRunsOnceAfterItsDelay) {
  RestyleFixture f;
  ASSERT_TRUE(f.main);
  // Left pending, the start-up restyle would fire during the one-hour advance below and look like
  // a second run of the scheduled one.
  f.clock->advance(kMainWindowRestyleDelay);  // the start-up restyle is done with
  f.make_opaque();
  schedule_main_window_restyle(f.t.app(), std::chrono::milliseconds(30));
  // 29 ms and then 1 ms reach the 30 ms delay exactly, which pins the moment from both sides.
  f.clock->advance(std::chrono::milliseconds(29));
  EXPECT_FALSE(f.restyled());
  f.clock->advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(f.restyled());
  f.make_opaque();
  // An hour would hold 120,000 periods of 30 ms, so a repeating timer would show itself here.
  f.clock->advance(std::chrono::hours(1));
  EXPECT_FALSE(f.restyled()) << "a second restyle from one schedule";
}

TEST(Setup, TheStartUpRestyleComesAboutFourHundredMillisecondsLater) {
  RestyleFixture f;
  ASSERT_TRUE(f.main);
  f.make_opaque();
  // The manual clock hasn't moved since the app was built, so the two advances add up to the delay
  // counted from start-up.
  f.clock->advance(kMainWindowRestyleDelay - std::chrono::milliseconds(1));
  EXPECT_FALSE(f.restyled());
  f.clock->advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(f.restyled());
}

// A 1512 × 982 point screen whose notch spans x = 656 … 856.
platform::ScreenTop notched_screen() {
  // The notch is what the two side areas leave free: 1512 − 656 − 656 = 200 points wide, starting
  // at x = 656.
  return platform::ScreenTop{
      .x = 0, .y = 0, .width = 1512, .height = 982, .safe_area_top = 32, .left_area_width = 656, .right_area_width = 656};
}

// Returns a platform hook for TestAppOptions. The lambda holds copies of its arguments because it
// runs after this function has returned. Without a `window_failure`, windows are created as usual.
std::function<void(platform::Platform&, shell::Application&)> with_screens(std::vector<platform::ScreenTop> screens,
                                                      std::optional<std::string> window_failure = {}) {
  return [screens, window_failure](platform::Platform& p, shell::Application& a) {
    p.screen_tops = std::make_shared<platform::FixedScreenTops>(screens);
    // Set from the hook so that window creation already fails when start-up asks for its first
    // window. The cast to a reference throws std::bad_cast if the desktop isn't the headless one.
    if (window_failure) dynamic_cast<headless::Desktop&>(a.desktop()).headless_windows().fail_creation(window_failure);
  };
}

TEST(Notch, TheNotchOfTheFirstQualifyingScreenIsFound) {
  auto plain = platform::ScreenTop{.x = 0, .y = 0, .width = 1920, .height = 1080};
  auto secondary = notched_screen();
  secondary.x = 1920;
  // The screen's y counts upwards from the bottom, while the notch position counts down from the
  // top of the first screen, 1080 high.
  secondary.y = 98;  // its top edge is 1080 − (98 + 982) = 0
  EXPECT_EQ(desktop::find_notch({}), std::nullopt);
  EXPECT_EQ(desktop::find_notch({plain}), std::nullopt);
  EXPECT_EQ(desktop::find_notch({notched_screen()}), (desktop::NotchGeometry{656, 0, 200}));
  // The plain screen is passed over. On the second one the notch starts at 1920 + 656 = 2576, in
  // coordinates shared by both screens.
  EXPECT_EQ(desktop::find_notch({plain, secondary}), (desktop::NotchGeometry{2576, 0, 200}));
  // A screen needs both a side area and a top safe area to qualify; the next two cases take away
  // one of them at a time.
  auto no_left = notched_screen();
  no_left.left_area_width = 0;
  EXPECT_EQ(desktop::find_notch({no_left}), std::nullopt);
  auto no_safe_area = notched_screen();
  no_safe_area.safe_area_top = 0;
  EXPECT_EQ(desktop::find_notch({no_safe_area}), std::nullopt);
  // The window is 400 wide and centred on the notch: the middle is 656 + 100 = 756, and 756 − 200
  // = 556.
  EXPECT_EQ(desktop::notch_window_position({656, 0, 200}), (std::pair<double, double>{556, 0}));
}

TEST(Notch, StartUpBuildsTheNotchWindowOnlyForANotchedScreen) {
  {
    test::TestApp t(test::TestAppOptions{.platform = with_screens({notched_screen()})});
    auto notch = t.window("notch");
    ASSERT_TRUE(notch);
    auto o = notch->options();
    // The same 556 as in the geometry test, now through the whole start-up path from the screen
    // list to the window options.
    EXPECT_EQ(o.x, 556);
    EXPECT_EQ(o.y, 0);
    EXPECT_EQ(o.width, 400);
    EXPECT_EQ(o.height, 80);
    EXPECT_FALSE(o.resizable || o.decorations);
    EXPECT_TRUE(o.transparent && o.always_on_top && o.content_protected);
    EXPECT_EQ(o.initial_script, "window.location.hash = '#/notch';");
    EXPECT_TRUE(notch->options().visible);
    // The window lies on top at the screen's edge, so clicks have to pass through to whatever is
    // beneath it.
    EXPECT_TRUE(notch->ignores_cursor_events());
    EXPECT_EQ(notch->recorded_style().frame, shell::FrameStyle::panel);
    EXPECT_EQ(notch->recorded_style().opaque, false);
  }
  // Two ways of having no notch: a listed screen without side areas, and the test platform left at
  // its own setting.
  test::TestApp plain(test::TestAppOptions{.platform = with_screens({platform::ScreenTop{.width = 1920, .height = 1080}})});
  EXPECT_FALSE(plain.window("notch"));
  test::TestApp none;
  EXPECT_FALSE(none.window("notch"));
}

TEST(Notch, WithoutWindowsStartUpGoesOnAndLogsTheNotchFailure) {
  // Window creation fails from the start: no "main" (its step is skipped), no notch window.
  test::TestApp failing(
      test::TestAppOptions{.platform = with_screens({notched_screen()}, std::string("the window system refused"))});
  EXPECT_FALSE(failing.window("main"));
  EXPECT_FALSE(failing.window("notch"));
  EXPECT_TRUE(failing.app().state().has<desktop::HideState>());  // the setup step finished
  // Losing both windows doesn't end the program: commands are still answered.
  EXPECT_TRUE(failing.invoke("get_version").ok);
  auto log = read(log_file(failing.root()));
  auto lines = lines_with(log, "[app_lib][ERROR] Failed to create notch window: the window system refused");
  // The failure is logged once, with the window system's own reason at the end of the line.
  EXPECT_EQ(lines.size(), 1u) << log;
}

}  // namespace
}  // namespace vrix
