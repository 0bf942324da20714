// The screen watch and the chat frames, through the dispatcher, with scripted displays and a
// manual clock: lifetimes and intervals move with the clock, not with real time.
#include "capture/screen_watch.hpp"

#include "screen_capture_harness.hpp"
#include "desktop/window_visibility.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using test::answer_error;
using test::answer_value;
using test::CaptureHarness;
using test::eventually;

// Compared exactly with the errors of all five commands once a holder of the lock has failed.
constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

// Reads the state through the command, so the JSON names and nulls of its answer are tested as
// well; h.fields() looks at the state directly.
json::Value status(CaptureHarness& h) { return answer_value(h.app.invoke("screen_watch_status")); }

// Starts the watch and waits for its first frame; the frame's id.
std::string start_and_wait_for_frame(CaptureHarness& h, const std::string& args = "{}") {
  // The start answers null before any capture is in, so the frame has to be waited for.
  EXPECT_EQ(h.app.invoke("start_screen_watch", args).value.text, "null");
  // A size of exactly one would also be met by a frame already held, so call this only on a fresh
  // harness, as the tests here do.
  EXPECT_TRUE(eventually([&] { return h.fields().frames.size() == 1; })) << "no watch frame";
  auto f = h.fields();
  // The checks above do not end the function, so a failed wait arrives here with no frames, and
  // back() on an empty vector is undefined.
  return f.frames.empty() ? std::string() : f.frames.back().id;
}

// A second start naming the display already followed must change nothing: the same epoch, one
// loop, and one grab for one step of the clock.
TEST(ScreenWatch, StartingTwiceWithTheSameDisplayKeepsOneLoopAndTheEpoch) {
  CaptureHarness h;
  const auto first = start_and_wait_for_frame(h, R"({"monitorId":1})");
  const auto epoch = h.fields().epoch;
  EXPECT_EQ(h.app.invoke("start_screen_watch", R"({"monitorId":1})").value.text, "null");
  EXPECT_EQ(h.fields().epoch, epoch);
  // A loop counts from its start, before it first runs: a second one would show here at once.
  EXPECT_EQ(h.watch->running_loops(), 1);

  // One capture per interval, and none more until the clock moves again.
  h.clock->advance(1s);
  ASSERT_TRUE(eventually([&] { return h.displays->grab_count() == 2; }));
  EXPECT_EQ(h.watch->running_loops(), 1);
  EXPECT_EQ(h.displays->grab_count(), 2);
  // The grab may be counted before its frame is stored, so the change of id needs a wait of its
  // own.
  ASSERT_TRUE(eventually([&] { return h.fields().frames.back().id != first; }));
  auto s = status(h);
  EXPECT_EQ(s["active"], true);
  ASSERT_EQ(s["frames"].size(), 1u) << "the watch keeps only its newest frame";
  EXPECT_EQ(s["frames"][0]["id"], h.fields().frames.back().id);
  // The clock has stood still since the step of 1 s, so the capture time equals the present wall
  // time exactly.
  EXPECT_EQ(s["frames"][0]["capturedAt"], unix_millis_or_zero(h.clock->wall_now()));
}

// Builds up everything a watch can hold (a frame, a manual frame, an error) and then starts on
// display 2, which must drop it all and advance the epoch once.
TEST(ScreenWatch, AnotherDisplayStartsANewEpochAndDropsWhatWasHeld) {
  CaptureHarness h({{.id = 1, .main = true}, {.id = 2}});
  const auto old_frame = start_and_wait_for_frame(h);
  // Without maxAgeMs the watch frame is not reused, so this makes a grab of its own, the second on
  // display 1.
  ASSERT_TRUE(h.app.invoke("capture_chat_frame", "{}", "input").ok);
  ASSERT_TRUE(h.fields().manual_frame);
  {
    // The error is planted by hand to give the start something to clear. The block releases the
    // lock before the next command needs it.
    auto l = *h.watch->lock();
    l->error = "capture_failed";
  }
  const auto epoch = h.fields().epoch;
  EXPECT_EQ(h.app.invoke("start_screen_watch", R"({"monitorId":2})").value.text, "null");
  auto f = h.fields();
  EXPECT_EQ(f.epoch, epoch + 1);
  EXPECT_TRUE(f.active);
  EXPECT_EQ(f.monitor_id, std::optional<std::uint32_t>(2));
  EXPECT_FALSE(f.manual_frame);
  EXPECT_FALSE(f.error);
  // The new loop may already have stored its first frame, so the list need not be empty; it must
  // only lack the old id.
  for (const auto& frame : f.frames) EXPECT_NE(frame.id, old_frame);
  // The clock has not moved, so the old frame's age is 0: it is refused because it was dropped,
  // not because it grew too old.
  EXPECT_EQ(answer_error(h.app.invoke("screen_watch_image", json::write(json::Value{{"id", old_frame}}))),
            "Screen capture expired");
  // The new loop follows display 2; the old one ended at its next check.
  // Its first frame is in (frames were emptied by the start); the next one is due 1 s later.
  ASSERT_TRUE(eventually([&] { return h.fields().frames.size() == 1; }));
  h.clock->advance(1s);
  ASSERT_TRUE(eventually([&] { return h.displays->grab_count() == 4; }));
  // Once the old loop has ended nothing can capture display 1 again, and the new loop's next
  // capture waits for the clock.
  ASSERT_TRUE(eventually([&] { return h.watch->running_loops() == 1; }));
  // In order: the first watch's frame, the chat frame, the new loop's first frame, and its second
  // after 1 s.
  EXPECT_EQ(h.displays->grabbed_ids(), (std::vector<std::uint32_t>{1, 1, 2, 2}));
}

// The scripted display fails on the first grab. The watch then turns itself off, and the error
// must survive a stop but not a new start.
TEST(ScreenWatch, AFailedCaptureStopsTheWatchAndItsErrorLastsUntilTheNextStart) {
  CaptureHarness h({{.id = 1, .main = true, .grab_error = "the display went away"}});
  // The whole text is compared, which also fixes the order of the members and the nulls.
  const std::string failed = R"({"active":false,"frames":[],"manualFrame":null,"error":"capture_failed"})";
  EXPECT_EQ(h.app.invoke("start_screen_watch").value.text, "null");
  ASSERT_TRUE(eventually([&] { return h.app.invoke("screen_watch_status").value.text == failed; }))
      << h.app.invoke("screen_watch_status").value.text;
  // One warning means the loop ended at the first failure and did not try again.
  EXPECT_EQ(h.logs->count("WARN", "[capture] screen capture failed: the display went away", "app_lib::capture"), 1u);
  EXPECT_EQ(h.app.invoke("stop_screen_watch").value.text, "null");
  EXPECT_EQ(h.app.invoke("screen_watch_status").value.text, failed);

  // With the scripted error removed the next grab succeeds, so an error seen after the restart
  // could only be the old one.
  h.displays->set_grab_error(1, std::nullopt);
  EXPECT_EQ(h.app.invoke("start_screen_watch").value.text, "null");
  auto s = status(h);
  EXPECT_TRUE(s["error"].is_null());
  EXPECT_EQ(s["active"], true);
  EXPECT_TRUE(eventually([&] { return status(h)["frames"].size() == 1; }));
}

// Ages one frame to both sides of the 30 s limit while the loop is kept from replacing it.
TEST(ScreenWatch, AWatchFrameIsServedAt29_9SecondsAndExpiredAt30) {
  CaptureHarness h;
  const auto id = start_and_wait_for_frame(h);
  const auto args = json::write(json::Value{{"id", id}});
  const auto url = answer_value(h.app.invoke("screen_watch_image", args)).get<std::string>();
  EXPECT_EQ(test::jpeg_size(url), (std::pair<int, int>{1440, 900}));

  // Hold the next capture so the frame is not replaced while it ages.
  h.displays->hold_grabs();
  h.clock->advance(1s);
  // Waits until the loop is inside its second grab and blocked there, so the next step of the
  // clock cannot bring a new frame.
  ASSERT_TRUE(h.displays->wait_for_grabs(2));
  // 1 s and 28.9 s make an age of 29.9 s, still served; the 100 ms below make it exactly 30 s,
  // which is expired.
  h.clock->advance(28'900ms);
  EXPECT_EQ(answer_value(h.app.invoke("screen_watch_image", args)), url);
  h.clock->advance(100ms);
  EXPECT_EQ(answer_error(h.app.invoke("screen_watch_image", args)), "Screen capture expired");
  // The loop still sits in its held grab, so no newer frame can be in the list either.
  EXPECT_EQ(status(h)["frames"], json::Value::array());
}

// The start itself succeeds even with the window hidden. The watch goes off afterwards, which is
// why the test waits for it, and no display is grabbed.
TEST(ScreenWatch, StartingWhileTheAskWindowIsHiddenTurnsItselfOffWithoutCapturing) {
  CaptureHarness h;
  h.set_input_visible(false);
  EXPECT_EQ(h.app.invoke("start_screen_watch").value.text, "null");
  ASSERT_TRUE(eventually([&] { return !h.fields().active; }));
  EXPECT_EQ(h.displays->grab_count(), 0);
}

// Hiding the window named "input" ends the watch and empties both kinds of frame, while the error
// and the chosen display stay. Hiding another window must not touch any of it.
TEST(ScreenWatch, HidingTheAskWindowClearsTheWatchButKeepsErrorAndDisplay) {
  CaptureHarness h({{.id = 1, .main = true}, {.id = 2}});
  start_and_wait_for_frame(h, R"({"monitorId":2})");
  ASSERT_TRUE(h.app.invoke("capture_chat_frame", R"({"monitorId":2})", "input").ok);
  {
    auto l = *h.watch->lock();
    // Planted by hand, because a real failed capture would also have turned the watch off, and the
    // test needs an error beside an active watch.
    l->error = "capture_failed";
  }
  const auto epoch = h.fields().epoch;
  // Another window hidden: nothing of the watch changes.
  h.app.on_main([&] { desktop::hide_window(h.app.app(), "main"); });
  EXPECT_TRUE(h.fields().active);
  EXPECT_FALSE(h.app.window("main")->options().visible);

  h.app.on_main([&] { desktop::hide_window(h.app.app(), "input"); });
  auto f = h.fields();
  EXPECT_FALSE(f.active);
  // The epoch moves on so that a capture still in progress can tell that its result is out of
  // date.
  EXPECT_EQ(f.epoch, epoch + 1);
  EXPECT_TRUE(f.frames.empty());
  EXPECT_FALSE(f.manual_frame);
  EXPECT_EQ(f.error, std::optional<std::string>("capture_failed"));
  EXPECT_EQ(f.monitor_id, std::optional<std::uint32_t>(2));
  EXPECT_FALSE(h.app.window("input")->options().visible);
  // A missing window is no failure.
  h.app.on_main([&] { desktop::hide_window(h.app.app(), "nowhere"); });
}

// Calls hide_window straight from the test's thread instead of through on_main. The results are
// checked without a wait, so the call must have done its work before it returns.
TEST(ScreenWatch, HideWindowWorksFromAnotherThread) {
  CaptureHarness h;
  start_and_wait_for_frame(h);
  desktop::hide_window(h.app.app(), "input");
  EXPECT_FALSE(h.fields().active);
  EXPECT_FALSE(h.app.window("input")->options().visible);
}

// Captures three times, each frame taking the place of the one before, and follows the last one to
// its expiry.
TEST(ChatFrame, IsHeldAsTheManualFrameAndDroppedByItsWatcherAt30Seconds) {
  CaptureHarness h;
  auto meta = answer_value(h.app.invoke("capture_chat_frame", "{}", "input"));
  ASSERT_TRUE(meta.is_object());
  EXPECT_EQ(h.app.invoke("capture_chat_frame", "{}", "input").ok, true);  // replaces the first
  auto answer = h.app.invoke("capture_chat_frame", "{}", "input");
  meta = answer_value(answer);
  const std::string id = meta["id"];
  // Compares the raw text, so the answer holds just these two members in this order. Doubled
  // braces are how fmt writes a single one.
  EXPECT_EQ(answer.value.text, fmt::format(R"({{"id":"{}","capturedAt":{}}})", id,
                                           unix_millis_or_zero(h.clock->wall_now())));
  auto s = status(h);
  // A chat frame does not switch the watch on; it stands alone as the manual frame.
  EXPECT_EQ(s["active"], false);
  EXPECT_EQ(s["manualFrame"], meta);

  h.clock->advance(29'900ms);
  EXPECT_TRUE(h.app.invoke("screen_watch_image", json::write(json::Value{{"id", id}})).ok);
  // 29.9 s and 100 ms make exactly 30 s. The wait below reads the fields and sends no command, so
  // a command's own clean-up cannot be what drops the frame.
  h.clock->advance(100ms);
  // Nobody asks: the watcher itself drops the frame at its next tick.
  EXPECT_TRUE(eventually([&] { return !h.fields().manual_frame; }));
}

// Plants a watch frame, ages it by moving the clock, asks for a chat frame, and tells reuse from a
// new capture by the id and the number of grabs.
TEST(ChatFrame, ReusesTheWatchFrameOnlyWhenRecentEnoughAndOfTheSameDisplay) {
  struct Case {
    const char* what;
    // The display the watch was started with; empty when none was named.
    std::optional<std::uint32_t> watch_monitor;
    bool watch_active;
    // How far the clock moves after the frame is stored. A negative value moves it back, which
    // puts the frame ahead of now.
    std::chrono::milliseconds age;
    const char* args;
    bool reuse;
  };
  // The age limit is inclusive and capped at 1500 ms: with 5000 asked for, 1500 is reused and 1501
  // is not. Displays are compared as named, so a request without one does not match a watch that
  // follows display 1.
  const Case cases[] = {
      {"maxAgeMs 5000 acts as 1500: age 1500", std::nullopt, true, 1500ms, R"({"maxAgeMs":5000})", true},
      {"maxAgeMs 5000 acts as 1500: age 1501", std::nullopt, true, 1501ms, R"({"maxAgeMs":5000})", false},
      {"within maxAgeMs", std::nullopt, true, 400ms, R"({"maxAgeMs":500})", true},
      {"beyond maxAgeMs", std::nullopt, true, 600ms, R"({"maxAgeMs":500})", false},
      {"maxAgeMs 0 never reuses", std::nullopt, true, 0ms, R"({"maxAgeMs":0})", false},
      {"no maxAgeMs never reuses", std::nullopt, true, 0ms, R"({})", false},
      {"another display", 1, true, 0ms, R"({"monitorId":2,"maxAgeMs":1000})", false},
      {"no display while the watch follows one", 1, true, 0ms, R"({"maxAgeMs":1000})", false},
      {"the display the watch follows", 1, true, 0ms, R"({"monitorId":1,"maxAgeMs":1000})", true},
      {"watch off", std::nullopt, false, 0ms, R"({"maxAgeMs":1000})", false},
      {"a frame from after now has age 0", std::nullopt, true, -5000ms, R"({"maxAgeMs":1})", true},
  };
  // A new harness for each case, so grabs are counted from 0 and no manual frame is left over.
  for (const auto& c : cases) {
    CaptureHarness h({{.id = 1, .main = true}, {.id = 2}});
    auto watch_url = std::make_shared<const std::string>("data:image/jpeg;base64,d2F0Y2g=");
    {
      // The watch's state as its loop leaves it, without a loop running, so only the clock moves.
      auto l = *h.watch->lock();
      l->active = c.watch_active;
      l->monitor_id = c.watch_monitor;
      // The last value is the frame's capturedAt. A fixed 1234 shows below that the answer carries
      // the watch frame's own time and not the time of the request.
      l->frames.push_back({"watch-frame", h.clock->steady_now(), watch_url, 1234});
    }
    h.clock->advance(c.age);
    auto meta = answer_value(h.app.invoke("capture_chat_frame", c.args, "input"));
    EXPECT_EQ(meta["id"] == "watch-frame", c.reuse) << c.what;
    // Reuse must not touch a display at all; otherwise exactly one capture is made.
    EXPECT_EQ(h.displays->grab_count(), c.reuse ? 0 : 1) << c.what;
    // Ends the test if there is no manual frame, since the next line reads through it.
    ASSERT_TRUE(h.fields().manual_frame) << c.what;
    EXPECT_EQ(h.fields().manual_frame->id, meta["id"]) << c.what;
    if (c.reuse) {
      EXPECT_EQ(meta["capturedAt"], 1234) << c.what;
      const auto args = json::write(json::Value{{"id", "watch-frame"}});
      EXPECT_EQ(answer_value(h.app.invoke("screen_watch_image", args)), *watch_url);
      // With the watch frame gone, the manual copy still answers the same picture.
      (*h.watch->lock())->frames.clear();
      EXPECT_EQ(answer_value(h.app.invoke("screen_watch_image", args)), *watch_url);
    }
  }
}

// Blocks the watch inside its first grab and asks for a chat frame meanwhile. One grab must serve
// both.
TEST(ChatFrame, WaitsForTheWatchCaptureInProgressAndReusesItsFrame) {
  CaptureHarness h;
  h.displays->hold_grabs();
  EXPECT_EQ(h.app.invoke("start_screen_watch").value.text, "null");
  ASSERT_TRUE(h.displays->wait_for_grabs(1));
  // The watch holds the capture permit during its grab, and this is what the chat capture below
  // has to wait for.
  ASSERT_FALSE(h.watch->capture_permit().idle());
  auto pending = h.app.invoke_async("capture_chat_frame", R"({"maxAgeMs":1000})", "input");
  // Real time, not the manual clock. A slow machine cannot make this check fail, because the
  // answer cannot come before the grab is released.
  EXPECT_EQ(pending.wait_for(30ms), std::future_status::timeout) << "answered while the watch was capturing";
  h.displays->release_grabs();
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  auto meta = answer_value(pending.get());
  ASSERT_TRUE(eventually([&] { return !h.fields().frames.empty(); }));
  // The clock never moved, so the frame's age is 0 and within the 1000 ms asked for. The same id
  // and a single grab show that it was reused.
  EXPECT_EQ(meta["id"], h.fields().frames.back().id);
  EXPECT_EQ(h.displays->grab_count(), 1);
}

// Hides the window while the grab is blocked, then lets the grab finish. The picture arrives, but
// is thrown away because the state changed under it.
TEST(ChatFrame, HidingTheAskWindowDuringTheCaptureCancelsIt) {
  CaptureHarness h;
  h.displays->hold_grabs();
  auto pending = h.app.invoke_async("capture_chat_frame", "{}", "input");
  ASSERT_TRUE(h.displays->wait_for_grabs(1));
  h.app.on_main([&] { desktop::hide_window(h.app.app(), "input"); });
  h.displays->release_grabs();
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer_error(pending.get()), "Screen capture cancelled");
  EXPECT_EQ(h.logs->count("INFO", "[capture] manual capture discarded: window hidden or epoch changed", "app_lib::capture"),
            1u);
  EXPECT_FALSE(h.fields().manual_frame);
}

// Here the window is hidden beforehand, so the request is refused before any grab.
TEST(ChatFrame, IsCancelledAtOnceWhileTheAskWindowIsHidden) {
  CaptureHarness h;
  h.set_input_visible(false);
  EXPECT_EQ(answer_error(h.app.invoke("capture_chat_frame", "{}", "input")), "Screen capture cancelled");
  EXPECT_EQ(h.displays->grab_count(), 0);
}

// The display's own message becomes the answer, the watch's error stays as it was, and the permit
// must be given back on this path too, or later captures would wait for ever.
TEST(ChatFrame, AFailedCaptureAnswersItsErrorAndChangesNothing) {
  CaptureHarness h({{.id = 1, .main = true, .grab_error = "no picture today"}});
  const auto before = h.app.invoke("screen_watch_status").value.text;
  EXPECT_EQ(answer_error(h.app.invoke("capture_chat_frame", "{}", "input")), "no picture today");
  EXPECT_EQ(h.app.invoke("screen_watch_status").value.text, before);
  EXPECT_TRUE(h.watch->capture_permit().idle());
}

TEST(ScreenWatchCommands, AnswerThePoisonedLockTextOnceAHolderFailed) {
  CaptureHarness h;
  try {
    auto l = *h.watch->lock();
    // The lock is still held when this is thrown, so its holder is destroyed during unwinding, and
    // that poisons the lock for later users.
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(answer_error(h.app.invoke("start_screen_watch")), kPoisoned);
  EXPECT_EQ(answer_error(h.app.invoke("stop_screen_watch")), kPoisoned);
  EXPECT_EQ(answer_error(h.app.invoke("screen_watch_status")), kPoisoned);
  EXPECT_EQ(answer_error(h.app.invoke("screen_watch_image", R"({"id":"x"})")), kPoisoned);
  EXPECT_EQ(answer_error(h.app.invoke("capture_chat_frame", "{}", "input")), kPoisoned);
  // The refused chat capture must not keep the permit.
  EXPECT_TRUE(h.watch->capture_permit().idle());
  // The window still hides.
  h.app.on_main([&] { desktop::hide_window(h.app.app(), "input"); });
  EXPECT_FALSE(h.app.window("input")->options().visible);
}

// Bad arguments are refused before the watch or a display is touched, each with an error that
// names the argument and the command.
TEST(ScreenWatchCommands, RefuseDisplayIdsOutsideUnsigned32BitsAndBadAges) {
  CaptureHarness h;
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // 4294967296 is 2 to the 32nd, the first value past the range; 4294967295, tried further down,
  // is the last one within it.
  const Case cases[] = {
      {"start_screen_watch", R"({"monitorId":-1})",
       "invalid args `monitorId` for command `start_screen_watch`: expected a non-negative integer"},
      {"start_screen_watch", R"({"monitorId":4294967296})",
       "invalid args `monitorId` for command `start_screen_watch`: integer out of range for u32"},
      {"start_screen_watch", R"({"monitorId":1.5})",
       "invalid args `monitorId` for command `start_screen_watch`: expected a non-negative integer"},
      {"capture_chat_frame", R"({"monitorId":-1})",
       "invalid args `monitorId` for command `capture_chat_frame`: expected a non-negative integer"},
      {"capture_chat_frame", R"({"monitorId":4294967296})",
       "invalid args `monitorId` for command `capture_chat_frame`: integer out of range for u32"},
      {"capture_chat_frame", R"({"maxAgeMs":-5})",
       "invalid args `maxAgeMs` for command `capture_chat_frame`: expected a non-negative integer"},
      {"screen_watch_image", R"({})", "invalid args `id` for command `screen_watch_image`: command screen_watch_image missing required key id"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_error(h.app.invoke(c.command, c.args, "input")), c.error) << c.args;
  EXPECT_EQ(h.displays->grab_count(), 0);
  EXPECT_FALSE(h.fields().active);
  // The largest identifier is a valid one (here: of no listed display).
  EXPECT_EQ(h.app.invoke("start_screen_watch", R"({"monitorId":4294967295})").value.text, "null");
  // The start accepts the unknown display and the loop discovers the failure, so the error shows
  // up only later. The chat capture below answers the same failure directly.
  ASSERT_TRUE(eventually([&] { return h.fields().error.has_value(); }));
  EXPECT_EQ(h.logs->count("WARN", "[capture] screen capture failed: Selected screen unavailable", "app_lib::capture"), 1u);
  EXPECT_EQ(answer_error(h.app.invoke("capture_chat_frame", R"({"monitorId":4294967295})", "input")),
            "Selected screen unavailable");
}

// Uses the plain test application, so the state found here comes from the program's own setup and
// not from the capture harness.
TEST(ScreenWatchSetup, TheSetupStepRegistersTheStateOff) {
  test::TestApp t;
  EXPECT_EQ(t.invoke("screen_watch_status").value.text,
            R"({"active":false,"frames":[],"manualFrame":null,"error":null})");
}

}  // namespace
}  // namespace vrix
