// The main bar's drag, its see-through reset and the notch window's commands, through the dispatcher
// on the headless desktop.
#include <gtest/gtest.h>

#include <latch>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "desktop/desktop_states.hpp"
#include "desktop/notch.hpp"
#include "desktop/window_appearance.hpp"
#include "notch/screen_tops.hpp"
#include "opener/url_opener.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

using test::answer_error;
using test::answer_value;

// Compared with "error: " in front, which is the form call() gives to a failed command.
constexpr const char* kNoMain = "main window not found";

// Folds both outcomes into one string, so a single EXPECT_EQ checks whether the command succeeded
// and what it said. A success gives the answer's JSON text, which is "null" for a command without
// a result. A failure gives "error: " and its text.
std::string call(test::TestApp& t, const std::string& command, const std::string& args = "{}") {
  auto a = t.invoke(command, args);
  return a.ok ? a.value.text : "error: " + test::answer_error(a);
}

// The window is read on the main thread and the result comes back through the captured `p`. The
// label has to name an open window whose position can be read.
shell::PhysicalPosition position_of(test::TestApp& t, const std::string& label) {
  shell::PhysicalPosition p;
  t.on_main([&] { p = t.app().window(label)->outer_position().value(); });
  return p;
}

// Creates the window on first use and otherwise just moves it. The ASSERT leaves only the lambda,
// so a refused move marks the test as failed but the calling test runs on.
void place(test::TestApp& t, const std::string& label, shell::PhysicalPosition p) {
  t.on_main([&] {
    auto w = t.app().window(label);
    if (!w) {
      shell::WindowOptions o;
      o.label = label;
      w = t.app().windows().create(o).value();
    }
    ASSERT_TRUE(w->set_physical_position(p));
  });
}

TEST(BarDrag, MovesTheBarByThePointerLessTheOffsetTakenAtTheStart) {
  test::TestApp t;
  place(t, "main", {900, 480});
  // Before a start nothing moves.
  EXPECT_EQ(call(t, "hud_drag_move", R"({"mouseX":5,"mouseY":5})"), "null");
  EXPECT_EQ(position_of(t, "main"), (shell::PhysicalPosition{900, 480}));
  // The offset is pointer minus window: 1000 - 900 = 100 across and 500 - 480 = 20 down. Each
  // later move places the bar at the pointer less (100, 20).
  EXPECT_EQ(call(t, "hud_drag_start", R"({"mouseX":1000,"mouseY":500})"), "null");
  // Halves away from zero.
  EXPECT_EQ(call(t, "hud_drag_move", R"({"mouseX":1100.5,"mouseY":600.5})"), "null");
  // 1100.5 - 100 = 1000.5 becomes 1001, and 600.5 - 20 = 580.5 becomes 581.
  EXPECT_EQ(position_of(t, "main"), (shell::PhysicalPosition{1001, 581}));
  struct Case {
    const char* args;
    shell::PhysicalPosition at;
  };
  // The huge values must clamp to the 32-bit range instead of wrapping. The others fix the
  // rounding: 100.4 - 100 = 0.4 gives 0, 99.5 - 100 = -0.5 gives -1, and 97.5 - 100 = -2.5 gives
  // -3, where rounding halves to even or upwards would give -2.
  const Case cases[] = {
      {R"({"mouseX":1e12,"mouseY":-1e12})", {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}},
      {R"({"mouseX":100.4,"mouseY":20.4})", {0, 0}},
      {R"({"mouseX":99.5,"mouseY":19.5})", {-1, -1}},
      {R"({"mouseX":97.5,"mouseY":17.5})", {-3, -3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call(t, "hud_drag_move", c.args), "null");
    EXPECT_EQ(position_of(t, "main"), c.at);
  }
  EXPECT_EQ(call(t, "hud_drag_end"), "null");
  EXPECT_EQ(call(t, "hud_drag_move", R"({"mouseX":1500,"mouseY":900})"), "null");
  // Still the place of the last case: the end dropped the offset, so the move to (1500, 900) had
  // nothing to work with.
  EXPECT_EQ(position_of(t, "main"), (shell::PhysicalPosition{-3, -3}));
  // An end without a drag is no error.
  EXPECT_EQ(call(t, "hud_drag_end"), "null");
}

TEST(BarDrag, ADockedWindowFollowsEachMove) {
  test::TestApp t;
  place(t, "main", {100, 100});
  place(t, "listen", {100, 170});
  // Only "main" is dragged below. "listen" has to follow because it is a child of "main", keeping
  // its 70 pixels below it.
  t.on_main([&] { ASSERT_TRUE(t.app().window("main")->add_child(t.app().window("listen"))); });
  ASSERT_EQ(call(t, "hud_drag_start", R"({"mouseX":150,"mouseY":110})"), "null");
  // The start took the offset (50, 10). Step 1 has the pointer at (190, 120), so "main" goes to
  // (140, 110) and "listen" to (140, 180). Checking within the loop catches a child that lags a
  // step behind and catches up at the end.
  for (int step = 1; step <= 3; ++step) {
    ASSERT_EQ(call(t, "hud_drag_move", fmt::format(R"({{"mouseX":{},"mouseY":{}}})", 150 + 40 * step, 110 + 10 * step)), "null");
    EXPECT_EQ(position_of(t, "main"), (shell::PhysicalPosition{100 + 40 * step, 100 + 10 * step}));
    EXPECT_EQ(position_of(t, "listen"), (shell::PhysicalPosition{100 + 40 * step, 170 + 10 * step}));
  }
}

TEST(BarDrag, FailuresAnswerTheirTextAndChangeNothing) {
  test::TestApp t;
  place(t, "main", {10, 20});
  // The failure stays in force until it is cleared with nullopt, so it must be lifted before
  // position_of reads the same property.
  t.window("main")->inject_failure("outer_position", "the frame is gone");
  EXPECT_EQ(call(t, "hud_drag_start", R"({"mouseX":50,"mouseY":50})"), "error: the frame is gone");
  t.window("main")->inject_failure("outer_position", std::nullopt);
  // No offset was stored: a move does nothing.
  EXPECT_EQ(call(t, "hud_drag_move", R"({"mouseX":500,"mouseY":500})"), "null");
  EXPECT_EQ(position_of(t, "main"), (shell::PhysicalPosition{10, 20}));

  // With the failure gone this start does store an offset, (40, 30), which the refused move and
  // the closed window below rely on.
  ASSERT_EQ(call(t, "hud_drag_start", R"({"mouseX":50,"mouseY":50})"), "null");
  t.window("main")->inject_failure("set_physical_position", "the window system refused");
  EXPECT_EQ(call(t, "hud_drag_move", R"({"mouseX":60,"mouseY":60})"), "error: the window system refused");
  t.window("main")->inject_failure("set_physical_position", std::nullopt);

  t.on_main([&] { ASSERT_TRUE(t.app().window("main")->close()); });
  // With "main" closed, a start has no position to take an offset from and reports the missing
  // window.
  EXPECT_EQ(call(t, "hud_drag_start", R"({"mouseX":1,"mouseY":1})"), std::string("error: ") + kNoMain);
  // The drag begun before is still on, and moves find no bar.
  EXPECT_EQ(call(t, "hud_drag_move", R"({"mouseX":1,"mouseY":1})"), std::string("error: ") + kNoMain);
  // Unlike the drag commands, the see-through reset treats a missing bar as nothing to do.
  EXPECT_EQ(call(t, "apply_transparency"), "null");
  // `rfind(text, 0) == 0` tests for a prefix, leaving the reader's detail open. The number given
  // as a string is refused before the window is looked up, since the answer names the argument
  // although "main" is closed.
  EXPECT_EQ(call(t, "hud_drag_start", R"({"mouseX":"1","mouseY":1})").rfind("error: invalid args `mouseX` for command `hud_drag_start`", 0), 0u);
}

TEST(BarDrag, APoisonedDragStateAnswersThePoisonedTextFromAllThree) {
  test::TestApp t;
  place(t, "main", {0, 0});
  // This is the same state object the three commands lock, so what happens to it here shows in
  // their answers.
  auto state = t.app().state().get<desktop::HudDragState>();
  try {
    // The exception unwinds through the scope while the lock is held, and that is what poisons it.
    // Releasing the lock before the throw would leave the state usable and the test without a
    // subject.
    auto held = state->lock();
    ASSERT_TRUE(held);
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = "error: poisoned lock: another task failed inside";
  EXPECT_EQ(call(t, "hud_drag_start", R"({"mouseX":1,"mouseY":1})"), poisoned);
  EXPECT_EQ(call(t, "hud_drag_move", R"({"mouseX":1,"mouseY":1})"), poisoned);
  EXPECT_EQ(call(t, "hud_drag_end"), poisoned);
}

TEST(BarTransparency, MakesTheBarSeeThroughAgain) {
  test::TestApp t;
  place(t, "main", {0, 0});
  // The bar is made opaque first, so the check below sees a change made by the command and not a
  // style the window already had.
  t.on_main([&] { ASSERT_TRUE(t.app().window("main")->update_style({.opaque = true})); });
  EXPECT_EQ(call(t, "apply_transparency"), "null");
  EXPECT_EQ(t.window("main")->recorded_style().opaque, false);
}

// A 1512 × 982 point screen whose notch spans x = 656 … 856.
std::function<void(platform::Platform&, shell::Application&)> with_notch(bool notch) {
  // Gives the hook that TestAppOptions takes as `platform`. Without a notch it leaves the platform
  // untouched.
  return [notch](platform::Platform& p, shell::Application&) {
    if (!notch) return;
    // The notch is what the two side areas leave free: it starts at 656 and is 1512 - 656 - 656 =
    // 200 wide, the {656, 0, 200} expected further down.
    platform::ScreenTop s{.x = 0, .y = 0, .width = 1512, .height = 982, .safe_area_top = 32, .left_area_width = 656, .right_area_width = 656};
    p.screen_tops = std::make_shared<platform::FixedScreenTops>(std::vector{s});
  };
}

TEST(NotchCommands, WithANotchTheNotificationGoesToTheNotchWindowAlone) {
  test::TestApp t(test::TestAppOptions{.platform = with_notch(true)});
  // The test creates no notch window itself; the application has made it by the time it is up.
  ASSERT_TRUE(t.window("notch"));
  EXPECT_EQ(call(t, "has_notch"), "true");
  // Drops what was recorded so far, so the events found below come from the commands of this test.
  t.events().clear();
  struct Case {
    const char* args;
    std::uint64_t duration;
  };
  // A missing or null duration becomes 4000, while an explicit 0 is kept. The largest 64-bit value
  // must come through digit for digit, which a detour through a double would not allow.
  const Case cases[] = {{R"({"message":"Saved","notifType":"success"})", 4000},
                        {R"({"message":"Saved","notifType":"success","durationMs":null})", 4000},
                        {R"({"message":"Saved","notifType":"success","durationMs":0})", 0},
                        {R"({"message":"Saved","notifType":"success","durationMs":18446744073709551615})", 18446744073709551615u}};
  for (const auto& c : cases) EXPECT_EQ(call(t, "show_notch_notification", c.args), "null") << c.args;
  auto sent = t.events().named("notch:notification");
  ASSERT_EQ(sent.size(), std::size(cases));
  // Events and cases are paired by index, so this also checks that the notifications went out in
  // the order of the calls.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].target, "notch");
    EXPECT_EQ(sent[i].payload.text, fmt::format(R"({{"message":"Saved","notifType":"success","durationMs":{}}})", cases[i].duration));
  }
  // Bad durations are refused before anything is sent.
  for (const char* bad : {R"({"message":"m","notifType":"t","durationMs":-1})", R"({"message":"m","notifType":"t","durationMs":1.5})"})
    EXPECT_EQ(call(t, "show_notch_notification", bad).rfind("error: invalid args `durationMs` for command `show_notch_notification`", 0), 0u)
        << bad;
  EXPECT_EQ(call(t, "show_notch_notification", R"({"notifType":"t"})").rfind("error: invalid args `message`", 0), 0u);
  // The count is unchanged, so none of the refused calls sent an event.
  EXPECT_EQ(t.events().named("notch:notification").size(), std::size(cases));

  EXPECT_EQ(call(t, "set_notch_interactive", R"({"interactive":true})"), "null");
  // The flag is inverted on the window: interactive means that it no longer ignores the cursor.
  EXPECT_FALSE(t.window("notch")->ignores_cursor_events());
  EXPECT_EQ(call(t, "set_notch_interactive", R"({"interactive":false})"), "null");
  EXPECT_TRUE(t.window("notch")->ignores_cursor_events());
  EXPECT_EQ(call(t, "set_notch_interactive", R"({"interactive":"yes"})").rfind("error: invalid args `interactive`", 0), 0u);
}

TEST(NotchCommands, WithoutANotchThereIsNoNotchWindowToTalkTo) {
  test::TestApp t(test::TestAppOptions{.platform = with_notch(false)});
  EXPECT_EQ(call(t, "has_notch"), "false");
  EXPECT_EQ(call(t, "show_notch_notification", R"({"message":"m","notifType":"t"})"), "error: notch window not available");
  // With no notch window this succeeds silently, whereas the notification above reports an error.
  EXPECT_EQ(call(t, "set_notch_interactive", R"({"interactive":true})"), "null");
  EXPECT_TRUE(t.events().named("notch:notification").empty());
}

TEST(NotchCommands, AQueryOffTheMainThreadGivesUpOnAMainThreadThatDoesNotAnswer) {
  test::TestApp t(test::TestAppOptions{.platform = with_notch(true)});
  // From this thread, with the main thread free: the probe's answer.
  EXPECT_EQ(desktop::query_notch(t.app(), std::chrono::seconds(10)), (desktop::NotchGeometry{656, 0, 200}));
  // With the main thread held: none once the limit has passed.
  std::latch release(1), held(1);
  // The task occupies the main thread until `release` is counted down. It reports through `held`
  // that it is running.
  ASSERT_TRUE(t.app().main_thread().post([&] {
    held.count_down();
    release.wait();
  }));
  // Without this wait the query could reach the main thread before the blocking task and get an
  // answer.
  held.wait();
  EXPECT_EQ(desktop::query_notch(t.app(), std::chrono::milliseconds(20)), std::nullopt);
  // Must come before on_main below, which needs the main thread back.
  release.count_down();
  // On the main thread it runs inline, with nothing posted.
  std::optional<desktop::NotchGeometry> inline_answer;
  // A limit of zero leaves no time for a posted task, so an answer shows that the query ran in
  // place.
  t.on_main([&] { inline_answer = desktop::query_notch(t.app(), std::chrono::milliseconds(0)); });
  EXPECT_EQ(inline_answer, (desktop::NotchGeometry{656, 0, 200}));
}

TEST(DevNotch, TheDevelopmentNotchSitsOnThePrimaryScreen) {
  EXPECT_EQ(platform::parse_dev_notch("760,400"), (std::pair{760.0, 400.0}));
  // Refused are missing parts, a width of zero, a negative x, a third part, text, a blank after
  // the comma and an infinite number.
  for (const char* bad : {"", "760", "760,", ",400", "760,0", "-1,400", "760,400,1", "a,b", "760, 400", "inf,400"})
    EXPECT_EQ(platform::parse_dev_notch(bad), std::nullopt) << bad;
  // The screen lookup finds nothing here, yet the notch must still come out at x = 760 with its
  // width of 400.
  platform::DevNotchScreenTops tops(760, 400, [] { return std::nullopt; });
  auto notch = desktop::find_notch(tops.screens());
  EXPECT_EQ(notch, (desktop::NotchGeometry{760, 0, 400}));
  // The window's position is the notch's top left corner, not its centre.
  EXPECT_EQ(desktop::notch_window_position(*notch), (std::pair<double, double>{760, 0}));
  platform::DevNotchScreenTops wide(1000, 200, [] { return std::optional{std::pair{2560.0, 1440.0}}; });
  EXPECT_EQ(desktop::find_notch(wide.screens()), (desktop::NotchGeometry{1000, 0, 200}));
}

}  // namespace
}  // namespace vrix
