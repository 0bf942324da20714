// The tutorial revision in the settings file and the permission answers, as the onboarding pages ask.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <atomic>
#include <future>
#include <latch>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "audio/fake_audio_input.hpp"
#include "base/json.hpp"
#include "captured_log.hpp"
#include "desktop/microphone_access.hpp"
#include "desktop/onboarding_windows.hpp"
#include "desktop/window_appearance.hpp"
#include "identity/identity.hpp"
#include "opener/url_opener.hpp"
#include "permissions/permissions.hpp"
#include "permissions/x_display.hpp"
#include "process/process_spawner.hpp"
#include "test_app.hpp"
#include "wait.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;
using platform::audio::FakeAudioInput;
using platform::audio::FakeAudioScript;

// The writer `on_settings` and the reader `stored` both take the path from here, so what a test
// puts in place and what it reads back are the same file under the app's root.
fs::path settings_file(const fs::path& root) { return root / "data" / "app.vrix.desktop" / "vrix-settings.json"; }

// An app started on a settings file holding `text`.
test::TestAppOptions on_settings(const std::string& text) {
  test::TestAppOptions o;
  o.root = test::make_temp_root();
  // An output stream does not create folders and would fail without a word, leaving the app to
  // start with no settings file at all.
  fs::create_directories(settings_file(o.root).parent_path());
  // The stream is a temporary that is closed at the end of this statement, so the text is on disk
  // before the options reach an app.
  std::ofstream(settings_file(o.root), std::ios::binary) << text;
  return o;
}

// Reads the disk again at each call and not the app's own view, so a test sees what would survive
// the end of the program.
json::Value stored(const fs::path& root) {
  std::ifstream in(settings_file(root), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return json::Value::parse(s.str());
}

// The check is an EXPECT because an ASSERT cannot leave a function that returns a value. On a
// failure the test goes on with the error's text, which the caller's comparison then shows too.
std::string ok_text(test::TestApp& t, const std::string& command) {
  auto a = t.invoke(command);
  EXPECT_TRUE(a.ok) << command << ": " << a.value.text;
  return a.value.text;
}

TEST(OnboardingCommands, TutorialStatusFollowsTheStoredRevisionAndTheSeenFlag) {
  struct Case {
    const char* file;
    const char* status;
  };
  // The tutorial counts as done for an integer of 1 or more: 3 passes, while "1", -1, 1.0 and 0 do
  // not. `firstRun` is true when the tutorial is required and the seen flag is not the boolean
  // true, so the text "yes" still gives a first run, and revision 1 with the flag false does not.
  const Case cases[] = {
      {"", R"({"required":true,"firstRun":true})"},
      {R"({"settings":{"hasSeenTutorial":true}})", R"({"required":true,"firstRun":false})"},
      {R"({"settings":{"hasSeenTutorial":"yes"}})", R"({"required":true,"firstRun":true})"},
      {R"({"completedTutorialRevision":"1"})", R"({"required":true,"firstRun":true})"},
      {R"({"completedTutorialRevision":-1})", R"({"required":true,"firstRun":true})"},
      {R"({"completedTutorialRevision":1.0})", R"({"required":true,"firstRun":true})"},
      {R"({"completedTutorialRevision":0,"settings":{"hasSeenTutorial":true}})", R"({"required":true,"firstRun":false})"},
      {R"({"completedTutorialRevision":1,"settings":{"hasSeenTutorial":false}})", R"({"required":false,"firstRun":false})"},
      {R"({"completedTutorialRevision":3})", R"({"required":false,"firstRun":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The empty text stands for no settings file: the default options are used and nothing is
    // written, which differs from starting on an empty file.
    test::TestApp t(*c.file ? on_settings(c.file) : test::TestAppOptions{});
    EXPECT_EQ(ok_text(t, "get_tutorial_status"), c.status);
  }
}

TEST(OnboardingCommands, CompletingWritesAtLeastTheCurrentRevisionAndKeepsTheOtherKeys) {
  struct Case {
    const char* file;
    std::int64_t after;
  };
  // A missing or mistyped revision becomes 1, while the 3 in the last row stays 3: completing
  // raises the stored number and does not lower one that is already higher.
  const Case cases[] = {{R"({"settings":{"hasSeenTutorial":false}})", 1},
                        {R"({"completedTutorialRevision":"1"})", 1},
                        {R"({"completedTutorialRevision":3})", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto options = on_settings(c.file);
    // The root is copied out first, since the options are moved into the app on the next line and
    // must not be read afterwards.
    auto root = options.root;
    test::TestApp t(std::move(options));
    EXPECT_EQ(ok_text(t, "complete_tutorial"), "null");
    auto file = stored(root);
    EXPECT_EQ(file["completedTutorialRevision"], json::Value(c.after));
    // A stored 1.0 would read as no completed revision, as the status test shows, so the kind of
    // the number is checked besides its value.
    EXPECT_TRUE(json::is_integer(file["completedTutorialRevision"]));
    // The expected settings come from the case's own text, so a completion that drops or rewrites
    // a neighbouring key shows up here.
    auto before = json::Value::parse(c.file);
    if (before.contains("settings")) {
      EXPECT_EQ(file["settings"], before["settings"]);
    }
    EXPECT_EQ(ok_text(t, "get_tutorial_status"), R"({"required":false,"firstRun":false})");
  }
}

// The two apps share one root and live one after the other: the inner block ends the first before
// the second starts, so the second can know the restart from the file alone.
TEST(OnboardingCommands, RestartMakesTheTutorialRequiredAgainAcrossARestart) {
  auto root = test::make_temp_root();
  {
    test::TestAppOptions o;
    o.root = root;
    test::TestApp t(std::move(o));
    ok_text(t, "complete_tutorial");
    EXPECT_EQ(ok_text(t, "restart_tutorial"), "null");
    // Restarting stores a 0 and does not remove the key. With no seen flag in the file, the later
    // status is a first run again.
    EXPECT_EQ(stored(root)["completedTutorialRevision"], json::Value(0));
  }
  test::TestAppOptions o;
  o.root = root;
  test::TestApp t(std::move(o));
  EXPECT_EQ(ok_text(t, "get_tutorial_status"), R"({"required":true,"firstRun":true})");
}

using namespace std::chrono_literals;

// Unlike `ok_text`, a failure is no test error here: it comes back as text with "error: " in
// front, so a case table can hold good answers and refusals in one string column.
std::string call(test::TestApp& t, const std::string& command, const std::string& args = "{}") {
  auto a = t.invoke(command, args);
  return a.ok ? a.value.text : "error: " + test::answer_error(a);
}

// An app whose microphone is the fake of `script`, whose desktop answers as `permissions` and whose
// links go to `opener` (each left to the test fakes when not given).
test::TestAppOptions with_devices(FakeAudioScript script, std::shared_ptr<platform::FakePermissions> permissions = {},
                                  std::shared_ptr<platform::UrlOpener> opener = {},
                                  std::shared_ptr<platform::Identity> identity = {}) {
  test::TestAppOptions o;
  // The hook captures by value because it runs when an app is built from the options, after this
  // function has returned. The fake audio input is made inside it, so two apps built from the same
  // options do not share one.
  o.platform = [=](platform::Platform& p, shell::Application&) {
    if (opener) p.opener = opener;
    if (permissions) p.permissions = permissions;
    if (identity) p.identity = identity;
    p.audio_input = std::make_shared<FakeAudioInput>(script);
  };
  return o;
}

TEST(OnboardingCommands, ScreenAndAccessibilityFollowTheDesktopAndTheMicrophoneItsDefaultDevice) {
  struct Case {
    bool display;
    bool no_device;
    bool refused;
    const char* status;
    const char* microphone;
  };
  // The three microphone answers in turn: a working default device is granted, no device leaves
  // the question open, and a sound server that refuses the client is a denial. The display flag
  // decides the other two permissions and has no part in the microphone's answer.
  const Case cases[] = {
      {true, false, false, R"({"screen":"granted","accessibility":"granted","platform":"linux"})", R"("granted")"},
      {true, true, false, R"({"screen":"granted","accessibility":"granted","platform":"linux"})", R"("not-determined")"},
      {false, false, true, R"({"screen":"not-determined","accessibility":"not-determined","platform":"linux"})", R"("denied")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto permissions = std::make_shared<platform::FakePermissions>();
    // One flag drives both fields, so the table does not cover a desktop that grants one and
    // withholds the other.
    permissions->screen = permissions->accessibility = c.display;
    FakeAudioScript script;
    script.no_device = c.no_device;
    script.refuse_client = c.refused;
    test::TestApp t(with_devices(script, permissions));
    EXPECT_EQ(ok_text(t, "get_permissions_status"), c.status);
    EXPECT_EQ(ok_text(t, "request_screen_capture_access"), c.display ? "true" : "false");
    EXPECT_EQ(ok_text(t, "get_microphone_status"), c.microphone);
  }
  // Without any audio input service there is no microphone to count on.
  test::TestApp t;
  EXPECT_EQ(ok_text(t, "get_microphone_status"), R"("not-determined")");
}

TEST(OnboardingCommands, OnLinuxTheScreenIsReadableWhileTheXDisplayOpens) {
  const char* before = std::getenv("DISPLAY");
  // Copied at once, because the pointer from getenv may no longer hold the old value after the
  // setenv below.
  const std::string saved = before ? before : "";
  asio::thread_pool pool(1);
  platform::LinuxPermissions x_session(nullptr, pool, /*wayland=*/false, platform::x_display_opens);
  // Under a Wayland session the X server reaches only the X programs: neither is granted.
  platform::LinuxPermissions wayland_session(nullptr, pool, /*wayland=*/true, platform::x_display_opens);
  ::setenv("DISPLAY", ":4242", 1);  // no server there
  // Both objects were built before DISPLAY was changed, so a no here also shows that the display
  // is tried when the question is asked and not once at construction.
  EXPECT_FALSE(x_session.screen_capture_granted());
  EXPECT_FALSE(x_session.accessibility_granted());
  // The positive half needs a live X server. Where DISPLAY was not set at the start it is skipped,
  // and the variable is removed again so that later tests find the environment as it was.
  if (before) {
    ::setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_TRUE(x_session.screen_capture_granted());
    EXPECT_TRUE(x_session.accessibility_granted());
    // The same display opens for both objects at this point, so the Wayland flag alone makes the
    // difference.
    EXPECT_FALSE(wayland_session.screen_capture_granted());
    EXPECT_FALSE(wayland_session.accessibility_granted());
  } else {
    ::unsetenv("DISPLAY");
  }
}

TEST(MicrophoneStatus, ASoundServerThatDoesNotAnswerCountsAsNotDetermined) {
  std::latch release(1);
  FakeAudioScript script;
  std::atomic<bool> hold{true};
  // The hook keeps references to the latch and the flag. Both are declared before the pool, so the
  // pool's threads are joined before either of them goes away.
  script.on_device_query = [&] {
    if (hold) release.wait();
  };
  auto input = std::make_shared<FakeAudioInput>(script);
  // Two threads, because the held query may still occupy one of them when the second status is
  // asked for.
  asio::thread_pool pool(2);
  // Nothing opens the latch until this call has returned, so it can end by its 20 ms limit but not
  // by an answer.
  EXPECT_EQ(desktop::microphone_status(input, pool, 20ms), desktop::MicrophoneStatus::not_determined);
  hold = false;
  // A latch stays open once it has reached zero: the held query ends, and a later one would not be
  // stopped by it.
  release.count_down();
  // Once it answers again, its answer counts.
  EXPECT_EQ(desktop::microphone_status(input, pool, 10s), desktop::MicrophoneStatus::granted);
}

// The request's answers from the desktop, which may come twice, or never; the pages may capture
// the microphone only while the last one was a yes.
TEST(MicrophoneRequest, TheFirstAnswerCountsAndNoAnswerIsANo) {
  struct Case {
    std::vector<int> answers;  // empty: the desktop drops the request unanswered
    const char* reply;
  };
  // Any number but zero is a yes, hence the 7. In {1, 0} and {0, 1} the second answer contradicts
  // the first and must change nothing.
  const Case cases[] = {{{7}, "true"}, {{1, 0}, "true"}, {{0, 1}, "false"}, {{}, "false"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto permissions = std::make_shared<platform::FakePermissions>();
    test::TestApp t(with_devices(FakeAudioScript{}, permissions));
    // Sent without waiting, since the reply depends on an answer that this same thread gives
    // further down. A blocking call here would leave nobody to give it.
    auto reply = t.invoke_async("request_microphone_access");
    std::vector<std::function<void(int)>> requests;
    // The command reaches the fake on another thread, so it is polled. The list is assigned inside
    // the condition to keep what `take_requests` hands over in the very poll that finds it.
    EXPECT_TRUE(test::wait_until([&] { return !(requests = permissions->take_requests()).empty(); }, 4s, 1ms))
        << "the command to ask the system for the microphone";
    ASSERT_EQ(requests.size(), 1u);
    for (int a : c.answers) requests[0](a);
    // Destroying the callbacks is how the fake desktop lets a request go. In the row without
    // answers this is what stands for the desktop's silence, and the reply must still arrive, as a
    // no.
    requests.clear();
    ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
    auto answer = reply.get();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value.text, c.reply);
    // The pages' own capture follows the last answer.
    EXPECT_EQ(desktop::page_microphone_granted(), std::string_view(c.reply) == "true");
  }
}

// There is no prompt to wait for: the request is answered from the audio input alone, on the pool,
// with a number that is zero when no default device exists.
TEST(MicrophoneRequest, OnLinuxTheAnswerIsWhetherADefaultInputDeviceExists) {
  for (bool no_device : {false, true}) {
    FakeAudioScript script;
    script.no_device = no_device;
    asio::thread_pool pool(1);
    platform::LinuxPermissions permissions(std::make_shared<FakeAudioInput>(script), pool, /*wayland=*/false,
                                           platform::x_display_opens);
    std::promise<int> answered;
    // A promise takes one value, and a second `set_value` would throw, so the callback relies on a
    // single answer. An answer that comes before `get_future` is kept in the promise.
    permissions.request_microphone([&](int granted) { answered.set_value(granted); });
    auto f = answered.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get() != 0, !no_device);
  }
}

// A folder of stand-in programs that end at once, for PATH.
fs::path programs_folder(std::initializer_list<const char*> names) {
  auto dir = test::make_temp_root();
  for (const char* name : names) {
    // The stream is closed at the end of the statement, before the permissions change. A new file
    // has no execute bit, so the next line adds it to make these count as programs.
    std::ofstream(dir / name) << "#!/bin/sh\nexit 0\n";
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  return dir;
}

TEST(SettingsPane, TheMicrophoneOpensTheFirstSoundSettingsFoundAndOtherKindsSayWhyNot) {
  // One opener is shared by the apps of this test, so the last check covers the rows of the table
  // as well as the refusals.
  auto opener = std::make_shared<platform::RecordingUrlOpener>();
  // The search path is the one the program was started with.
  auto app_with_path = [opener](std::string path) {
    auto options = with_devices(FakeAudioScript{}, {}, opener);
    options.environment = [path](Config& c) { c.path = path; };
    // Held by pointer, so each row can build its own app with its own search path and drop it at
    // the end of the round.
    return std::make_unique<test::TestApp>(options);
  };
  struct Case {
    const char* name;
    std::vector<fs::path> folders;  // PATH, in this order
    std::string answer;
    std::vector<std::string> started;  // program file name, then its arguments
  };
  const auto kde_and_mixer = programs_folder({"pavucontrol", "systemsettings"});
  const auto gnome = programs_folder({"gnome-control-center"});
  const auto mixer = programs_folder({"pavucontrol"});
  const auto empty = programs_folder({});
  // The preference is GNOME, then KDE, then the mixer, and it outranks the order of the folders:
  // in the second row the folder with both other programs stands first in PATH, and
  // `gnome-control-center` from the second folder is still the one started.
  const Case cases[] = {
      {"KDE before the mixer", {kde_and_mixer}, "null", {"systemsettings", "kcm_pulseaudio"}},
      {"GNOME before KDE, whatever the order of PATH", {kde_and_mixer, gnome}, "null", {"gnome-control-center", "sound"}},
      {"the mixer alone", {empty, mixer}, "null", {"pavucontrol", "--tab=4"}},
      {"none", {empty},
       "error: No sound settings were found on this desktop (GNOME Settings, KDE System Settings or pavucontrol)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    // The folders are joined with colons, none in front of the first: two folders a and b give
    // "a:b".
    for (const auto& f : c.folders) path += (path.empty() ? "" : ":") + f.string();
    auto app = app_with_path(path);
    // The platform holds the spawner by its interface. The cast reaches the recorded requests, and
    // a null here means that this app would use another kind of spawner, so the test stops.
    auto spawner = std::dynamic_pointer_cast<platform::RecordingProcessSpawner>(app->app().platform().spawner);
    ASSERT_TRUE(spawner);
    EXPECT_EQ(call(*app, "open_settings_pane", R"({"kind":"microphone"})"), c.answer);
    auto requests = spawner->requests();
    if (c.started.empty()) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    // Just the file name is compared, because the folder in front of it is a temporary one with a
    // new path in each run.
    std::vector<std::string> started{fs::path(requests.back().program).filename().string()};
    started.insert(started.end(), requests.back().args.begin(), requests.back().args.end());
    EXPECT_EQ(started, c.started);
  }

  // With an empty search path no settings program can be found, and the answers below still differ
  // from the "none" row: these kinds are refused before any program matters. Kinds are matched by
  // exact case, so "Microphone" is unknown.
  auto t = app_with_path("");
  EXPECT_EQ(call(*t, "open_settings_pane", R"({"kind":"screen"})"),
            "error: This desktop has no setting for the screen permission: every program has it here");
  EXPECT_EQ(call(*t, "open_settings_pane", R"({"kind":"accessibility"})"),
            "error: This desktop has no setting for the accessibility permission: every program has it here");
  EXPECT_EQ(call(*t, "open_settings_pane", R"({"kind":"Microphone"})"), "error: Unknown permission kind: Microphone");
  EXPECT_EQ(call(*t, "open_settings_pane", "{}").rfind("error: invalid args `kind` for command `open_settings_pane`", 0), 0u);
  // Nothing goes to the browser's opener, which would open nothing of the kind.
  EXPECT_TRUE(opener->opened().empty());
}

// Switching on writes a clear and then the backdrop, switching off just the clear. On, on, off
// therefore gives 2 + 2 + 1 = 5 writes, and the repeated "on" is not skipped.
TEST(IntroBlur, EachApplyClearsTheBackdropFirst) {
  test::TestApp t;
  auto main = t.window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(call(t, "set_intro_blur", R"({"enabled":true})"), "null");
  EXPECT_EQ(call(t, "set_intro_blur", R"({"enabled":true})"), "null");
  EXPECT_EQ(call(t, "set_intro_blur", R"({"enabled":false})"), "null");
  t.on_main([] {});  // the posted blurs have run
  const std::string applied = "backdrop hud-window always-active radius 0";
  std::vector<std::string> writes;
  // Other style writes of the start may stand in the same list, so it is narrowed to the backdrop
  // before the order is compared.
  for (auto& w : main->style_writes())
    if (w.starts_with("backdrop")) writes.push_back(w);
  EXPECT_EQ(writes, (std::vector<std::string>{"backdrop none", applied, "backdrop none", applied, "backdrop none"}));
  EXPECT_EQ(call(t, "set_intro_blur", R"({"enabled":"yes"})").rfind("error: invalid args `enabled`", 0), 0u);
}

TEST(IntroBlur, AFailingBackdropIsLoggedAndAMissingMainWindowAnswered) {
  auto logs = std::make_shared<test::CapturedLog>();
  {
    test::TestApp t;
    // After the start, which installs the program's own log file.
    log::set_sink(logs);
    t.window("main")->inject_failure("style backdrop", "not a window with a backdrop");
    // The command answers before the posted blur runs, so the failure cannot reach the caller and
    // the log is the place to find it. A missing main window is found before that and does become
    // the answer.
    EXPECT_EQ(call(t, "set_intro_blur", R"({"enabled":true})"), "null");
    t.on_main([] {});
    EXPECT_EQ(logs->containing("Intro blur (true) failed: not a window with a backdrop").size(), 1u);
    t.on_main([&] { ASSERT_TRUE(t.app().window("main")->close()); });
    EXPECT_EQ(call(t, "set_intro_blur", R"({"enabled":false})"), "error: main window not found");
  }
  // The sink is taken away after the inner block has ended the app, so what the app logs while it
  // stops still goes to the capture and later tests do not write into it.
  log::set_sink(nullptr);
}

TEST(LocalIdentity, TheNameBeforeTheFirstCommaAndTheComputersName) {
  struct NameCase {
    std::optional<std::string_view> gecos;
    std::optional<std::string> name;
  };
  // The text before the first comma is trimmed, and nothing left means no name. The bytes C3 28
  // are no valid UTF-8, as 28 cannot follow C3, and such an entry gives no name instead of a
  // damaged one.
  const NameCase names[] = {{"Ada Lovelace,Room 1,,", "Ada Lovelace"},
                            {"  Ada Lovelace  ", "Ada Lovelace"},
                            {"Zoë Ångström", "Zoë Ångström"},
                            {",x", std::nullopt},
                            {"   ", std::nullopt},
                            {"\xC3\x28", std::nullopt},
                            {"", std::nullopt},
                            {std::nullopt, std::nullopt}};
  for (const auto& c : names) EXPECT_EQ(platform::full_name_from_gecos(c.gecos), c.name) << c.gecos.value_or("(no entry)");

  struct DeviceCase {
    std::optional<std::string_view> machine_info;
    std::optional<std::string_view> host;
    std::optional<std::string> name;
  };
  // The pretty name may stand in double quotes with escapes, in single quotes or bare. When it is
  // missing or blank the host name takes its place, and when that is blank too there is no name.
  const DeviceCase devices[] = {{"PRETTY_HOSTNAME=\"Ada's \\\"Laptop\\\"\"\nICON_NAME=computer\n", "ada-pc", "Ada's \"Laptop\""},
                                {"PRETTY_HOSTNAME='Work machine'", "ada-pc", "Work machine"},
                                {"PRETTY_HOSTNAME=Desk", "ada-pc", "Desk"},
                                {"CHASSIS=laptop\n", "ada-pc", "ada-pc"},
                                {std::nullopt, "ada-pc", "ada-pc"},
                                {"PRETTY_HOSTNAME=\"  \"", "ada-pc", "ada-pc"},
                                {"PRETTY_HOSTNAME=\"\"", " ", std::nullopt},
                                {std::nullopt, std::nullopt, std::nullopt}};
  for (const auto& c : devices)
    EXPECT_EQ(platform::device_name_from(c.machine_info, c.host), c.name) << c.machine_info.value_or("(no file)");

  auto fixed = std::make_shared<platform::FixedIdentity>("Ada Lovelace", std::nullopt);
  test::TestApp t(with_devices(FakeAudioScript{}, {}, {}, fixed));
  EXPECT_EQ(ok_text(t, "get_local_identity"), R"({"fullName":"Ada Lovelace","deviceName":null})");
  test::TestApp none;
  EXPECT_EQ(ok_text(none, "get_local_identity"), R"({"fullName":null,"deviceName":null})");
}

// `open` goes through the command and returns the window registered under its label, while
// `user_close` acts on the window itself. The tests tell the program's close from the user's by
// which of the two routes was taken.
struct PermissionsWindow : ::testing::Test {
  test::TestApp app;
  std::shared_ptr<headless::Window> open() {
    EXPECT_EQ(call(app, "open_permissions_window"), "null");
    return app.window("permissions");
  }
  void user_close(const std::shared_ptr<headless::Window>& w) {
    app.on_main([&] {
      // The close request is reported before the window is closed, the order in which a click on
      // the window's close button would arrive, and both happen in one step on the main thread.
      w->simulate(shell::WindowEventKind::close_requested);
      (void)w->close();
    });
  }
};

TEST_F(PermissionsWindow, IsAGreyCentredWindowThatCannotShrinkBelowItsMinimum) {
  auto w = open();
  ASSERT_TRUE(w);
  auto o = w->options();
  EXPECT_EQ(o.initial_script, "window.location.hash = '#/permissions';");
  EXPECT_EQ(o.title, "Permissions");
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 720);
  EXPECT_TRUE(o.center && o.resizable && o.content_protected);
  EXPECT_EQ(o.min_size, (shell::LogicalSize{480, 560}));
  EXPECT_EQ(w->recorded_style().background, desktop::kLightBackground);
  EXPECT_TRUE(w->options().visible);
  // Opened again, the same window comes forward.
  EXPECT_EQ(open(), w);
}

TEST_F(PermissionsWindow, AUserCloseEndsTheProgram) {
  user_close(open());
  EXPECT_EQ(app.wait_exit(), 0);
}

TEST_F(PermissionsWindow, TheProgramsCloseKeepsItRunningOnceAndOnlyOnce) {
  open();
  EXPECT_EQ(call(app, "close_permissions_window"), "null");
  EXPECT_FALSE(app.window("permissions"));
  // Silence for 50 ms is taken as still running: an exit that came later would go unnoticed here,
  // so a pass is weaker than the checks that wait for the exit.
  EXPECT_FALSE(app.wait_exit(50ms).has_value());
  // Closing by command armed the flag and the window's end used it up. Left set, it would keep the
  // program alive at the user's next close.
  EXPECT_FALSE(app.app().state().get<desktop::PermissionsWindowCloseFlag>()->program_close);
  // A close command while no window is open holds for the next window's close, even the user's.
  EXPECT_EQ(call(app, "close_permissions_window"), "null");
  user_close(open());
  EXPECT_FALSE(app.wait_exit(50ms).has_value());
  // That was consumed: the next user close ends the program.
  user_close(open());
  EXPECT_EQ(app.wait_exit(), 0);
}

// The counterpart of the test above: there a window had been opened before, so a close command
// without a window armed the flag. Here none was opened yet, the command changes nothing, and the
// first user close ends the program.
TEST_F(PermissionsWindow, ACloseBeforeAnyWindowWasFinishedFindsTheFlagUnarmed) {
  EXPECT_EQ(call(app, "close_permissions_window"), "null");
  EXPECT_FALSE(app.app().state().get<desktop::PermissionsWindowCloseFlag>()->program_close);
  user_close(open());
  EXPECT_EQ(app.wait_exit(), 0);
}

}  // namespace
}  // namespace vrix
