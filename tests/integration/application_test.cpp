/*
 * Starts the whole application through `TestApp` and checks what start-up promises: the plug-in
 * order, the hidden main window, and how a start-up that cannot go on ends. Hooks passed in
 * `TestAppOptions` step in at different moments, so a test can drop a backend, register a state
 * early or fail the setup step. A missing backend surfaces as an exception from the constructor,
 * while a failing setup step ends the run with an exit code and a line on stderr. The remaining
 * tests use a started application to check shared states, tuning values, events and calls to the
 * main thread.
 */
#include <gtest/gtest.h>

#include "desktop/desktop_states.hpp"
#include "generated_context.hpp"
#include "sent_event.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

// The whole list is compared, so adding, removing or moving a plug-in fails here until the
// expected names follow.
TEST(Application, PlugInsAreRegisteredInTheirFixedOrder) {
  test::TestApp t;
  std::vector<std::string> names;
  for (auto& p : t.app().plugins()) names.emplace_back(p->name());
  // The setup step registers the global-shortcut and log plug-ins after the built-in ones.
  EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "floating-panel", "store", "opener", "deep-link", "process",
                                             "dialog", "updater", "capture-protection", "global-shortcut", "log"}));
}

// Each case starts from a complete platform and takes away one backend, so the message can only
// come from that one.
TEST(Application, APlatformWithABackendMissingStopsStartUpNamingIt) {
  struct Case {
    std::function<void(platform::Platform&)> drop;
    std::string message;
  };
  const Case cases[] = {
      {[](platform::Platform& p) { p.audio_input.reset(); }, "the platform has no audio input backend"},
      {[](platform::Platform& p) { p.displays.reset(); }, "the platform has no displays backend"},
      {[](platform::Platform& p) { p.keychain.reset(); }, "the platform has no keychain backend"},
      {[](platform::Platform& p) { p.opener.reset(); }, "the platform has no URL opener backend"},
      {[](platform::Platform& p) { p.shortcuts.reset(); }, "the platform has no shortcuts backend"},
      {[](platform::Platform& p) { p.permissions.reset(); }, "the platform has no permissions backend"},
      {[](platform::Platform& p) { p.identity.reset(); }, "the platform has no identity backend"},
      {[](platform::Platform& p) { p.private_cursor.reset(); }, "the platform has no private cursor backend"},
      {[](platform::Platform& p) { p.spawner.reset(); }, "the platform has no process spawner backend"},
      {[](platform::Platform& p) { p.screen_tops.reset(); }, "the platform has no screen tops backend"},
      {[](platform::Platform& p) { p.install_location.reset(); }, "the platform has no install location backend"},
      {[](platform::Platform& p) { p.clock.reset(); }, "the platform has no clock backend"},
      {[](platform::Platform& p) { p.file_dialog.reset(); }, "the platform has no file dialog backend"},
      {[](platform::Platform& p) { p.pdf_engine.reset(); }, "the platform has no PDF engine backend"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that each case begins with a setup step that has not run.
    bool set_up = false;
    try {
      test::TestApp t(test::TestAppOptions{.platform = [&](platform::Platform& p, shell::Application&) { c.drop(p); },
                                           .setup = [&](shell::Application&) -> Result<void> {
                                             set_up = true;
                                             return {};
                                           }});
      // Reached only when the constructor returned, which means start-up accepted the incomplete
      // platform.
      ADD_FAILURE() << "started without: " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "build failed: " + c.message);
    }
    // The backends are checked before the setup step, so the setup step must not have run by the
    // time the exception arrives.
    EXPECT_FALSE(set_up) << c.message;
  }
}

// Visibility is sampled inside the setup step itself; looking after start-up would not show what
// the step finds.
TEST(Application, TheMainWindowExistsHiddenBeforeTheSetupStepRuns) {
  bool seen = false;
  test::TestApp t(test::TestAppOptions{.setup = [&](shell::Application& app) -> Result<void> {
    auto w = app.window("main");
    seen = w && !w->is_visible();
    return {};
  }});
  EXPECT_TRUE(seen);
  auto main = t.window("main");
  ASSERT_TRUE(main);
  auto o = main->options();
  EXPECT_EQ(o.width, 1200);
  EXPECT_EQ(o.height, 800);
  EXPECT_TRUE(o.transparent);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_EQ(o.title, "Vrix");
}

// The inner block destroys the application before the captured stderr is read, so lines written
// during its shutdown are included too.
TEST(Application, AFailingSetupHookEndsStartUpWithItsText) {
  testing::internal::CaptureStderr();
  std::optional<int> code;
  {
    test::TestApp t(test::TestAppOptions{.setup = [](shell::Application&) -> Result<void> {
      return fail("unable to open database file");
    }});
    code = t.wait_exit();
    EXPECT_TRUE(t.run_events().empty());  // no ready event, no exit events
  }
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, shell::kPanicExitCode);
  // Searched for rather than compared whole, since other lines may share stderr.
  EXPECT_NE(err.find("Vrix could not start: unable to open database file\n"),
            std::string::npos)
      << err;
}

// The tests below expect this type's full name, anonymous namespace included, in error texts, so
// renaming or moving it changes those strings.
struct Probe {
  int v;
};

// The two objects carry 1 and 2, so reading 1 at the end shows that the refused second call
// replaced nothing.
TEST(Application, AStateTypeRegisteredTwiceFailsNamingItAndKeepsTheFirstObject) {
  test::TestApp t;
  EXPECT_TRUE(t.app().state().manage(std::make_shared<Probe>(Probe{1})));
  auto again = t.app().state().manage(std::make_shared<Probe>(Probe{2}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "the shared state vrix::(anonymous namespace)::Probe is registered twice");
  EXPECT_EQ(t.app().state().get<Probe>()->v, 1);
}

TEST(Application, AStateNobodyRegisteredIsAFaultNamingItNeverANullToSkip) {
  test::TestApp t;
  try {
    (void)t.app().state().get<Probe>();
    ADD_FAILURE() << "no MissingState thrown";
  } catch (const shell::MissingState& e) {
    EXPECT_STREQ(e.what(), "the shared state vrix::(anonymous namespace)::Probe is not registered");
  }
  // The optional form, for the exit path, answers null instead.
  EXPECT_EQ(t.app().state().get_if_registered<Probe>(), nullptr);
}

// `Unset` is never registered, so its 3 can come only from its member initializer. The test keeps
// its pointer to the registered `Probe`, and the 8 written through it shows up in the next `get`,
// so the record is shared and not copied. Setting again replaces it with 9, where a second
// `manage` of a state is refused.
TEST(Application, ATuningValueNobodySetReadsAsItsDefaultsAndASetRecordIsReadAfresh) {
  auto probe = std::make_shared<Probe>(Probe{7});
  test::TestApp t(test::TestAppOptions{.tuning = [probe](shell::Application& a) { a.tuning().set(probe); }});
  struct Unset {
    int v = 3;
  };
  EXPECT_EQ(t.app().tuning().get<Unset>().v, 3);
  EXPECT_EQ(t.app().tuning().get<Probe>().v, 7);
  probe->v = 8;  // a test shortening a limit between two calls
  EXPECT_EQ(t.app().tuning().get<Probe>().v, 8);
  t.app().tuning().set(Probe{9});
  EXPECT_EQ(t.app().tuning().get<Probe>().v, 9);
}

// The tuning hook runs before the setup step, so the step's own registration of the same type is
// the second one and fails.
TEST(Application, AStateThatTheSetupStepFindsRegisteredStopsStartUpNamingIt) {
  testing::internal::CaptureStderr();
  std::optional<int> code;
  {
    test::TestApp t(test::TestAppOptions{
        .tuning = [](shell::Application& a) { (void)a.state().manage(std::make_shared<desktop::HideState>()); }});
    code = t.wait_exit();
    EXPECT_TRUE(t.run_events().empty());
  }
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, shell::kPanicExitCode);
  EXPECT_NE(err.find("Vrix could not start: the shared state "
                     "vrix::Shared<vrix::desktop::HideStateTag, bool> is registered twice\n"),
            std::string::npos)
      << err;
}

// An event for every window is recorded with no target, one for a single label with that label.
// The accented letter also checks that the payload keeps it as plain UTF-8, not as an escape.
TEST(Application, EventsReachEveryWindowOrOneLabel) {
  test::TestApp t;
  t.events().clear();  // what start-up announced (the private cursor's status)
  t.app().events().emit(test::SentEvent("notes:created", json::Value{{"id", "1"}}));
  t.app().events().emit_to("input", test::SentEvent("text-chat-chunk", json::Text::string("hé")));
  auto events = t.events().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_EQ(events[0].payload.text, R"({"id":"1"})");
  EXPECT_EQ(events[1].target, "input");
  EXPECT_EQ(events[1].payload.text, "\"hé\"");
}

TEST(Application, MainThreadCallRunsInlineOnTheMainThreadAndWaitsElsewhere) {
  test::TestApp t;
  auto& main = t.app().main_thread();
  // The test body runs on another thread, so the outer call below has to hand its work over and
  // wait for the 7.
  EXPECT_FALSE(main.is_current());
  int v = main.call([&] {
    // A nested call on the main thread must not deadlock.
    return main.call([&] { return main.is_current() ? 7 : 0; });
  });
  EXPECT_EQ(v, 7);
}

TEST(Application, ConfigurationIsBuiltOnItsOwnLargeStackThread) {
  auto c = build_config_on_large_stack();
  EXPECT_EQ(c.version, "1.3.4");
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"vrix"});
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  // Only the end of the address is checked, so the host can change without touching this test.
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/latest.json"));
}

}  // namespace
}  // namespace vrix
