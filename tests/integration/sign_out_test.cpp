// Sign out through the dispatcher: windows, overlay memory, docking, token, event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account_harness.hpp"
#include "capture/screen_watch_state.hpp"
#include "desktop/desktop_states.hpp"

namespace vrix {
namespace {

using test::AccountHarness;
using test::answer_error;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Starts each test signed in. The constructor saves a token through the dispatcher and then clears
// the recorded events, so the event lists hold only what the test's own steps emit.
struct SignOut : AccountHarness {
  SignOut() {
    EXPECT_EQ(app->invoke("save_token", R"({"token":"tok"})").value.text, "null");
    app->events().clear();
  }
  // Creates the windows on the main thread. ASSERT_TRUE returns from the lambda only, so a window
  // that cannot be created ends the loop and fails the test, but the test body still runs on.
  void open(std::initializer_list<const char*> labels) {
    app->on_main([&] {
      for (const char* l : labels) {
        shell::WindowOptions o;
        o.label = l;
        ASSERT_TRUE(app->app().windows().create(o));
      }
    });
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (auto& e : app->events().events()) out.push_back(e.name);
    return out;
  }
  // Labels of the announced windows in the order of their events. An event that reports a window
  // as visible fails the test here.
  std::vector<std::string> hidden_announced() {
    std::vector<std::string> out;
    for (auto& e : app->events().named("window-visibility-changed")) {
      auto p = json::Value::parse(e.payload.text);
      EXPECT_EQ(p["visible"], false);
      out.push_back(p["window"].get<std::string>());
    }
    return out;
  }
};

TEST(SignOut, PutsTheDesktopInItsSignedOutShapeAndForgetsTheToken) {
  SignOut h;
  // The order is the reverse of the one expected from sign out, so the announced order cannot come
  // from creation. The last labels probe the prefix "detached-note-": with "42" or nothing after
  // it the window is closed, without the final hyphen it is left alone.
  h.open({"practice", "help", "notes", "panel", "input", "context", "listen", "detached-note-42", "detached-note-",
          "detached-note", "whatsnew"});
  {
    auto memory = h.app->app().state().get<desktop::OverlayMemory>();
    ASSERT_TRUE(memory);
    // Every flag is set first, so the false values checked later come from sign out. The block
    // drops the lock before the command needs the same record.
    auto s = memory->lock();
    ASSERT_TRUE(s);
    **s = desktop::OverlaySnapshot{true, true, true, true};
  }
  auto watch = h.app->app().state().get<capture::ScreenWatchState>();
  ASSERT_TRUE(watch);
  {
    auto f = watch->lock();
    ASSERT_TRUE(f);
    (*f)->active = true;
    (*f)->epoch = 3;
  }
  EXPECT_EQ(h.app->invoke("sign_out").value.text, "null");
  {
    // Hiding the Ask window forgets the screen it was following.
    auto f = watch->lock();
    ASSERT_TRUE(f);
    EXPECT_FALSE((*f)->active);
    // The epoch moves from 3 to 4: stopping the watch advances it as well as clearing the flag.
    EXPECT_EQ((*f)->epoch, 4u);
  }

  for (const char* l : {"listen", "context", "input", "panel", "notes", "help", "practice"})
    EXPECT_THAT(h.app->window(l)->operations(), ElementsAre("hide")) << l;
  // The help window is hidden like the others, but no event announces it.
  EXPECT_THAT(h.hidden_announced(), ElementsAre("listen", "context", "input", "panel", "notes", "practice"));
  EXPECT_FALSE(h.app->window("detached-note-42"));
  EXPECT_FALSE(h.app->window("detached-note-"));
  ASSERT_TRUE(h.app->window("detached-note"));
  EXPECT_THAT(h.app->window("detached-note")->operations(), IsEmpty());
  EXPECT_THAT(h.app->window("whatsnew")->operations(), IsEmpty());
  {
    auto s = h.app->app().state().get<desktop::OverlayMemory>()->lock();
    EXPECT_FALSE((*s)->listen_visible || (*s)->context_visible || (*s)->input_visible || (*s)->saved);
  }
  // The keychain item and the cached copy are separate, and both have to go.
  EXPECT_FALSE(h.stored_token());
  EXPECT_FALSE(h.cache->token());
  auto names = h.event_names();
  ASSERT_FALSE(names.empty());
  // The event comes last, so whoever hears it finds the windows already put away.
  EXPECT_EQ(names.back(), "auth:signed-out");
  EXPECT_EQ(h.app->events().named("auth:signed-out")[0].payload.text, "null");
}

TEST(SignOut, WithoutOverlayWindowsAndTwiceInARow) {
  SignOut h;
  EXPECT_EQ(h.app->invoke("sign_out").value.text, "null");
  EXPECT_THAT(h.event_names(), ElementsAre("auth:signed-out"));
  h.open({"notes"});
  EXPECT_EQ(h.app->invoke("sign_out").value.text, "null");  // no item left: still a success
  // The recorded events were not cleared between the calls, so the first name belongs to the first
  // sign out.
  EXPECT_THAT(h.event_names(), ElementsAre("auth:signed-out", "window-visibility-changed", "auth:signed-out"));
}

TEST(SignOut, AWindowFailureIsReportedAfterTheTokenIsGone) {
  SignOut h;
  h.open({"listen"});
  // Sign out needs the main window. Without it the command answers with an error, yet the other
  // windows are hidden, the token is deleted and the event is sent.
  h.app->on_main([&] { (void)h.app->window("main")->close(); });
  EXPECT_EQ(answer_error(h.app->invoke("sign_out")), "main window not found");
  EXPECT_THAT(h.app->window("listen")->operations(), ElementsAre("hide"));
  EXPECT_FALSE(h.stored_token());
  EXPECT_FALSE(h.cache->token());
  EXPECT_EQ(h.app->events().named("auth:signed-out").size(), 1u);
  EXPECT_EQ(h.captured->containing("main window not found").size(), 1u);
}

TEST(SignOut, LaysTheDockedWindowsOutUnderTheBar) {
  SignOut h;
  // The layout measures the bar: a bar that cannot be measured fails sign out with that text.
  h.app->window("main")->inject_failure("outer_position", "the bar cannot be measured");
  EXPECT_EQ(answer_error(h.app->invoke("sign_out")), "the bar cannot be measured");
  // Passing nullopt lifts the failure. The same call then succeeds, which ties the error to the
  // measurement alone.
  h.app->window("main")->inject_failure("outer_position", std::nullopt);
  EXPECT_EQ(h.app->invoke("sign_out").value.text, "null");
}

TEST(SignOut, AKeychainThatWillNotDeleteKeepsTheUserSignedIn) {
  SignOut h;
  h.keychain->refuse_removes("The user name or passphrase you entered is not correct.");
  EXPECT_EQ(answer_error(h.app->invoke("sign_out")),
            "Impossible d'effacer le token du trousseau: The user name or passphrase you entered is not correct.");
  // The keychain is asked first and the cache follows only on success, so a refusal leaves both
  // copies in agreement and sends no event.
  EXPECT_EQ(h.cache->token(), "tok");
  EXPECT_EQ(h.stored_token(), "tok");
  EXPECT_THAT(h.app->events().named("auth:signed-out"), IsEmpty());
}

}  // namespace
}  // namespace vrix
