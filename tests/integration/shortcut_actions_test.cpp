// The global shortcuts as the user meets them: registering through the pages' command, and each
// action pressed through the memory backend on the headless desktop (windows, events, log lines).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "captured_log.hpp"
#include "cursor/fake_private_cursor.hpp"
#include "desktop/desktop_states.hpp"
#include "desktop/screen_analysis.hpp"
#include "shortcuts/shortcut_backend.hpp"
#include "test_app.hpp"
#include "wait.hpp"

namespace vrix {
namespace {

using test::answer_error;
using test::answer_value;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// The log target under which the tests look for the shortcut lines; the same text under another
// target does not count.
constexpr const char* kTarget = "app_lib::shortcuts";

// Runs each test in an app whose shortcut backend and private cursor are in-memory fakes.
// Declaration order matters: the app comes last because its constructor uses the backend and
// assigns the cursor through the platform hook. Declared after the app, the cursor pointer would
// be initialised to null once the hook had already filled it. The app is also destroyed first,
// while the fakes it uses still exist.
struct Shortcuts : ::testing::Test {
  Shortcuts()
      : app(test::TestAppOptions{.platform = [this](platform::Platform& p, shell::Application& a) {
          p.shortcuts = backend;
          // Taken as a pointer so that the cursor's callback does not hold a reference to the
          // hook's own parameter.
          async::MainThread* main = &a.main_thread();
          cursor = std::make_shared<platform::FakePrivateCursor>([main] { return main->is_current(); });
          p.private_cursor = cursor;
        }}) {
    // Installed once the app is built, so the captured lines start after its construction.
    log::set_sink(log);
    (void)desktop::take_pending_screen_analysis();  // the flag is the process's, not this app's
    // Drops the events of the start-up, so the lists compared in the tests hold only what the test
    // itself caused.
    app.events().clear();
  }
  // The sink belongs to the process. It is removed here, before the members are destroyed, so that
  // a later test does not log into this fixture's capture.
  ~Shortcuts() override { log::set_sink(nullptr); }

  shell::Application& a() { return app.app(); }
  // Presses and releases `accelerator` and lets the handler run on the main thread.
  void press(const std::string& accelerator) {
    // An ASSERT in a helper leaves only the helper: after a failed press the test itself carries
    // on, already marked as failed.
    ASSERT_TRUE(backend->press(accelerator)) << accelerator << " is not grabbed";
    app.on_main([] {});
  }
  // Waits until `done` holds on the main thread (the actions' tasks hop there and back).
  bool eventually(const std::function<bool()>& done) {
    // Polls every 5 ms for up to 10 seconds. The condition runs on the main thread, where it
    // cannot interleave with a handler, and on_main has to finish before its result is returned.
    return test::wait_until(
        [&] {
          bool ok = false;
          app.on_main([&] { ok = done(); });
          return ok;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5));
  }
  // False both for a hidden window and for one that was never built, so a false answer does not
  // prove that the window exists.
  bool visible(const std::string& label) {
    auto w = app.window(label);
    return w && w->options().visible;
  }
  // Creates the window directly, without the app's own opening code, so nothing else is hidden or
  // docked as a side effect.
  void make(const std::string& label, bool shown = true) {
    app.on_main([&] {
      shell::WindowOptions o;
      o.label = label;
      o.visible = shown;
      ASSERT_TRUE(a().windows().create(o));
    });
  }
  // Turns each visibility event into "label:state" in the order sent: a payload with window
  // "panel" and visible false becomes "panel:false".
  std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (auto& e : app.events().named("window-visibility-changed")) {
      auto v = json::Value::parse(e.payload.text);
      out.push_back(v["window"].get<std::string>() + (v["visible"].get<bool>() ? ":true" : ":false"));
    }
    return out;
  }
  // Returns a copy made under the lock. The tests can therefore use operator[], which inserts
  // missing keys, without touching the app's own map.
  std::unordered_map<std::string, std::string> map() { return **a().state().get<desktop::ShortcutMap>()->lock(); }
  std::size_t warnings(const std::string& message) { return log->count("WARN", message, kTarget); }
  // Compares parsed accelerators, not text. The argument has to parse, because the result is
  // dereferenced unchecked.
  bool grabbed(const std::string& accelerator) {
    return backend->grabbed().contains(*platform::parse_accelerator(accelerator));
  }

  std::shared_ptr<platform::MemoryShortcutBackend> backend = std::make_shared<platform::MemoryShortcutBackend>();
  std::shared_ptr<platform::FakePrivateCursor> cursor;
  std::shared_ptr<test::CapturedLog> log = std::make_shared<test::CapturedLog>();
  test::TestApp app;
};

// ---- registering ---------------------------------------------------------------------------------

TEST_F(Shortcuts, TheCommandRegistersReplacesSwitchesOffOrRefusesAndAFailureKeepsTheMap) {
  // Both obstacles are set before any step: Alt+F3 can never be grabbed, and the panel's
  // accelerator can be grabbed but not let go.
  backend->hold_elsewhere("Alt+F3");
  backend->refuse_release("CommandOrControl+Shift+P");
  struct Step {
    const char* name;
    std::string args;
    std::string error;  // empty: answers null
    const char* listen;  // what the map holds for "listen" afterwards (nullptr: nothing)
  };
  // Taken from the parser itself, so the step checks that its message is passed on unchanged,
  // whatever the wording.
  const std::string parse_error = platform::parse_accelerator("Shift+Nope").error().text;
  // The steps build on each other: each starts from the map the previous one left. "Alt+F2" is
  // registered, switched off by spaces, registered again and switched off by the ideographic
  // space, which is why the last step, refused for its missing key, still finds nothing under
  // "listen".
  const Step steps[] = {
      {"a page's spelling of an id", R"({"shortcutType":"opacityUp","accelerator":"Alt+U"})",
       "Unknown shortcut type: opacityUp", "CommandOrControl+Shift+L"},
      {"the held accelerator in the same bytes", R"({"shortcutType":"listen","accelerator":"CommandOrControl+Shift+L"})", "",
       "CommandOrControl+Shift+L"},
      {"the same keys spelled otherwise", R"({"shortcutType":"listen","accelerator":"ctrl+shift+L"})",
       "Shortcut 'ctrl+shift+L' is already in use", "CommandOrControl+Shift+L"},
      {"another action's accelerator", R"({"shortcutType":"notes","accelerator":"CommandOrControl+Shift+L"})",
       "Shortcut 'CommandOrControl+Shift+L' is already in use", "CommandOrControl+Shift+L"},
      {"an accelerator that does not parse", R"({"shortcutType":"listen","accelerator":"Shift+Nope"})", parse_error,
       "CommandOrControl+Shift+L"},
      {"keys another program holds", R"({"shortcutType":"listen","accelerator":"Alt+F3"})",
       "the key combination Alt+F3 is held by another program", "CommandOrControl+Shift+L"},
      {"a new accelerator", R"({"shortcutType":"listen","accelerator":"Alt+F2"})", "", "Alt+F2"},
      {"only spaces", R"({"shortcutType":"listen","accelerator":"   "})", "", nullptr},
      {"only spaces again", R"({"shortcutType":"listen","accelerator":" "})", "", nullptr},
      {"back on", R"({"shortcutType":"listen","accelerator":"Alt+F2"})", "", "Alt+F2"},
      {"an ideographic space", R"({"shortcutType":"listen","accelerator":"\u3000"})", "", nullptr},
      {"no shortcutType", R"({"accelerator":"Alt+F5"})",
       "invalid args `shortcutType` for command `register_app_shortcut`: command register_app_shortcut missing required key "
       "shortcutType",
       nullptr},
  };
  for (const auto& s : steps) {
    // Names the step in any failure below, since all steps share the same lines.
    SCOPED_TRACE(s.name);
    auto answer = app.invoke("register_app_shortcut", s.args);
    if (s.error.empty()) EXPECT_EQ(answer_value(answer), json::Value(nullptr));
    else EXPECT_EQ(answer_error(answer), s.error);
    // A fresh copy for each step; what the lookups below insert is gone at the next one.
    auto m = map();
    if (s.listen) EXPECT_EQ(m["listen"], s.listen);
    else EXPECT_FALSE(m.contains("listen"));
    // Holds after every step, including the one that tried to give "notes" the accelerator of
    // "listen".
    EXPECT_EQ(m["notes"], "CommandOrControl+Shift+N");
  }
  // The last steps left "listen" switched off, so both its first accelerator and the replacement
  // must have been released, not merely dropped from the map.
  EXPECT_FALSE(grabbed("Alt+F2"));
  EXPECT_FALSE(grabbed("CommandOrControl+Shift+L"));

  // A numeric accelerator is refused before anything runs.
  auto numeric = answer_error(app.invoke("register_app_shortcut", R"({"shortcutType":"panel","accelerator":5})"));
  EXPECT_THAT(numeric, ::testing::StartsWith("invalid args `accelerator` for command `register_app_shortcut`: "));
  // The old accelerator cannot be released: the new one is let go again and the map keeps the old.
  EXPECT_EQ(answer_error(app.invoke("register_app_shortcut", R"({"shortcutType":"panel","accelerator":"Alt+F4"})")),
            "the key combination Control+Shift+P cannot be released");
  // The new keys are grabbed before the old ones are released; when the release fails, the new
  // grab has to be undone or two accelerators would trigger one action.
  EXPECT_FALSE(grabbed("Alt+F4"));
  EXPECT_TRUE(grabbed("CommandOrControl+Shift+P"));
  EXPECT_EQ(answer_error(app.invoke("register_app_shortcut", R"({"shortcutType":"panel","accelerator":""})")),
            "the key combination Control+Shift+P cannot be released");
  // Switching off fails in the same way as replacing, and the map goes on naming the accelerator
  // that is still grabbed.
  EXPECT_EQ(map()["panel"], "CommandOrControl+Shift+P");
}

// ---- pressing ------------------------------------------------------------------------------------

TEST_F(Shortcuts, APressIsLoggedFirstAndItsReleaseDoesNothing) {
  press("CommandOrControl+Shift+Down");
  press("CommandOrControl+Shift+Up");
  press("CommandOrControl+Shift+O");
  EXPECT_EQ(log->count("INFO", "🔥 Shortcut triggered: opacity_down", kTarget), 1u);
  std::vector<std::string> sent;
  // Written as "name payload", with " to label" added for an event aimed at one window. The
  // expected lines have no such ending, so these events go to no single window.
  for (auto& e : app.events().events()) sent.push_back(e.name + " " + e.payload.text + (e.target ? " to " + *e.target : ""));
  // Exactly three entries for three presses and three releases: an action that also ran on release
  // would show up twice.
  EXPECT_THAT(sent, ElementsAre("adjust-background-opacity -10", "adjust-background-opacity 10", "toggle-background-opacity null"));
}

TEST_F(Shortcuts, ListenClosesTheVisibleWindowElseOpensItAfterHidingTheOverlayPanels) {
  // "help" is visible too but does not belong to the group that the listen shortcut hides, which
  // the checks below confirm.
  for (const char* panel : {"panel", "notes", "practice", "help"}) make(panel);
  press("CommandOrControl+Shift+L");
  ASSERT_TRUE(eventually([&] { return visible("listen"); }));
  EXPECT_FALSE(visible("panel") || visible("notes") || visible("practice"));
  EXPECT_TRUE(visible("help"));
  // The order counts: the panels are reported hidden before the new window is reported shown.
  EXPECT_THAT(reports(), ElementsAre("panel:false", "notes:false", "practice:false", "listen:true"));

  app.events().clear();
  press("CommandOrControl+Shift+L");
  // Checked without polling: closing is finished when the handler returns, and press waits for
  // that. Opening continues in tasks, so those checks go through eventually.
  EXPECT_FALSE(visible("listen"));
  EXPECT_THAT(reports(), ElementsAre("listen:false"));
  press("CommandOrControl+Shift+L");
  EXPECT_TRUE(eventually([&] { return visible("listen"); }));
}

TEST_F(Shortcuts, AnswerTogglesTheAskWindowTheSameWay) {
  make("notes");
  press("CommandOrControl+Shift+I");
  ASSERT_TRUE(eventually([&] { return visible("input"); }));
  EXPECT_FALSE(visible("notes"));
  // Cleared so that the list below holds the closing alone, without the reports of the opening.
  app.events().clear();
  press("CommandOrControl+Shift+I");
  EXPECT_FALSE(visible("input"));
  EXPECT_THAT(reports(), ElementsAre("input:false"));
}

TEST_F(Shortcuts, PanelAndNotesCloseTheirVisiblePanelElseOpenItWithoutHidingTheOthersFirst) {
  // A docked window that is already open shows what opening the panel hides and what closing it
  // restores.
  make("listen");
  press("CommandOrControl+Shift+P");
  ASSERT_TRUE(eventually([&] { return visible("panel"); }));
  EXPECT_FALSE(visible("listen"));  // the panel's own opening hides the docked windows
  // Closing it brings back what it hid; the other visible panel is left alone.
  make("help");
  press("CommandOrControl+Shift+P");
  EXPECT_FALSE(visible("panel"));
  EXPECT_TRUE(visible("listen"));
  EXPECT_TRUE(visible("help"));

  press("CommandOrControl+Shift+N");
  ASSERT_TRUE(eventually([&] { return visible("notes"); }));
  press("CommandOrControl+Shift+N");
  EXPECT_FALSE(visible("notes"));
  // Notes hid the listen window when it opened, just as the panel did, and brings it back on
  // closing.
  EXPECT_TRUE(visible("listen"));
}

TEST_F(Shortcuts, ContextSetsTheFlagOpensTheAskWindowAndThenNudgesOnlyIt) {
  // Built but hidden, so the action shows an existing window and the journal gets an "input show"
  // entry to compare with.
  make("input", false);
  make("practice");
  EXPECT_EQ(answer_value(app.invoke("take_pending_screen_analysis")), json::Value(false));
  // Removes the entries from creating the windows, so the positions below refer to this one press.
  app.desktop().journal().clear();
  press("CommandOrControl+Shift+V");
  ASSERT_TRUE(eventually([&] { return !app.events().named("ask:analyze-screen").empty(); }));
  auto nudges = app.events().named("ask:analyze-screen");
  ASSERT_EQ(nudges.size(), 1u);
  EXPECT_EQ(nudges[0].target, std::optional<std::string>("input"));
  EXPECT_EQ(nudges[0].payload.text, "null");
  auto journal = app.desktop().journal().entries();
  // Gives the entry's position, or the journal's size if it is absent. The three comparisons form
  // a chain that ends below the size, so they prove the order and also that all three entries
  // exist.
  auto at = [&](const std::string& entry) { return std::find(journal.begin(), journal.end(), entry) - journal.begin(); };
  EXPECT_LT(at("practice hide"), at("input show"));
  EXPECT_LT(at("input show"), at("event input ask:analyze-screen null"));
  EXPECT_LT(at("event input ask:analyze-screen null"), static_cast<std::ptrdiff_t>(journal.size()));

  // One request is taken once.
  EXPECT_EQ(answer_value(app.invoke("take_pending_screen_analysis")), json::Value(true));
  EXPECT_EQ(answer_value(app.invoke("take_pending_screen_analysis")), json::Value(false));
  // Two presses before a take are one request.
  press("CommandOrControl+Shift+V");
  press("CommandOrControl+Shift+V");
  // Three because the first nudge is still in the list: each press sends its own, while the flag
  // can only be set or not set. Two presses thus give two nudges but a single true from the take.
  ASSERT_TRUE(eventually([&] { return app.events().named("ask:analyze-screen").size() == 3; }));
  EXPECT_EQ(answer_value(app.invoke("take_pending_screen_analysis")), json::Value(true));
  EXPECT_EQ(answer_value(app.invoke("take_pending_screen_analysis")), json::Value(false));
}

TEST_F(Shortcuts, AFailedOpenIsLoggedForItsShortcutAndTheNudgeStillGoesOut) {
  // Makes every window creation fail from here on, so all three actions meet the same error and
  // differ only in the name logged.
  app.desktop().headless_windows().fail_creation("the desktop is out of windows");
  press("CommandOrControl+Shift+V");
  press("CommandOrControl+Shift+L");
  press("CommandOrControl+Shift+P");
  // Waits for all three warnings together, since the actions finish in their own tasks and their
  // order is not fixed.
  ASSERT_TRUE(eventually([&] {
    return warnings("Shortcut 'context' action failed: the desktop is out of windows") == 1 &&
           warnings("Shortcut 'listen' action failed: the desktop is out of windows") == 1 &&
           warnings("Shortcut 'panel' action failed: the desktop is out of windows") == 1;
  })) << ::testing::PrintToString(log->lines());
  // Only the context shortcut nudges, and it does so even though its window could not be opened.
  EXPECT_EQ(app.events().named("ask:analyze-screen").size(), 1u);
  // The flag waits for a page to take it.
  EXPECT_EQ(answer_value(app.invoke("take_pending_screen_analysis")), json::Value(true));
  app.desktop().headless_windows().fail_creation(std::nullopt);
}

TEST_F(Shortcuts, HideHidesEveryVisibleWindowAndShowsExactlyThoseAgain) {
  make("listen");
  // Hidden from the start: the second press must restore the windows that the first one hid, not
  // show every window there is.
  make("notes", false);
  press("CommandOrControl+Shift+H");
  EXPECT_FALSE(visible("main") || visible("listen"));
  EXPECT_THAT(app.desktop().journal().entries(), Contains("app hide"));
  press("CommandOrControl+Shift+H");
  EXPECT_TRUE(visible("main") && visible("listen"));
  EXPECT_FALSE(visible("notes"));
  // The state records whether the next press should show; after a full round it is back to false.
  EXPECT_FALSE(**a().state().get<desktop::HideState>()->lock());
}

TEST_F(Shortcuts, AFailedHideRequestIsLoggedAndTheToggleFlipsAnyway) {
  app.desktop().inject_failure("application_hide", "the desktop refused");
  press("CommandOrControl+Shift+H");
  EXPECT_EQ(warnings("Shortcut 'hide': failed to toggle app visibility: the desktop refused"), 1u);
  EXPECT_TRUE(visible("main"));
  // True although the windows are still on screen: the state follows the presses, not the outcome
  // of the request.
  EXPECT_TRUE(**a().state().get<desktop::HideState>()->lock());
  // So the next press asks to show (a window shown by other means needs two presses).
  app.desktop().inject_failure("application_hide", std::nullopt);
  press("CommandOrControl+Shift+H");
  EXPECT_TRUE(visible("main"));
  EXPECT_THAT(app.desktop().journal().entries(), Contains("app show"));
  EXPECT_FALSE(**a().state().get<desktop::HideState>()->lock());
}

TEST_F(Shortcuts, APoisonedHideStateIsLoggedAndChangesNothing) {
  try {
    // The guard has to be alive when the exception is thrown: unwinding through it is what poisons
    // the lock. The exception is caught right outside, so only the lock remembers the failure.
    auto held = a().state().get<desktop::HideState>()->lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  press("CommandOrControl+Shift+H");
  EXPECT_EQ(warnings("Shortcut 'hide': failed to toggle app visibility: poisoned lock: another task failed inside"), 1u);
  EXPECT_TRUE(visible("main"));
  // The handler stops at the lock, before any request reaches the desktop.
  EXPECT_THAT(app.desktop().journal().entries(), Not(Contains("app hide")));
}

TEST_F(Shortcuts, ThePrivateCursorGrabsNoKeysUntilTheUserPicksSome) {
  // Off macOS nothing is grabbed for it at the start.
  EXPECT_FALSE(backend->press("CommandOrControl+Shift+K"));
  // Registering through the command is what grabs the keys; the same press that was refused above
  // now reaches the action.
  ASSERT_EQ(app.invoke("register_app_shortcut", R"({"shortcutType":"cursor_private","accelerator":"CommandOrControl+Shift+K"})").value.text,
            "null");
  press("CommandOrControl+Shift+K");
  ASSERT_TRUE(eventually([&] { return app.events().named("cursor-private:changed").size() == 1; }));
  // Both sides are parsed, so the order of the keys in the payload does not matter.
  EXPECT_EQ(json::Value::parse(app.events().named("cursor-private:changed")[0].payload.text),
            json::Value::parse(R"({"supported":true,"enabled":true,"error":null,"revision":2})"));
  // The event alone only reports the change; this checks that the fake cursor really was told to
  // hide the pointer.
  EXPECT_TRUE(cursor->pointer_hidden());
}

}  // namespace
}  // namespace vrix
