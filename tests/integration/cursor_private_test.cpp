// The private cursor through the dispatcher: its status after start-up, the toggle posted to the main
// thread with the event before the answer, the module's failures as data, the toggle's own failures
// as texts, and the stop on both exit events. The Linux module and the scripted fake both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "captured_log.hpp"
#include "cursor/fake_private_cursor.hpp"
#include "desktop/cursor_private.hpp"
#include "run_events.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

using test::answer_error;
using test::answer_value;

json::Value status(bool supported, bool enabled, std::optional<std::string> error, std::uint64_t revision) {
  // As a value tree: compared member by member (the exact text, order included, is checked once).
  json::Record r = desktop::cursor_private_status_to_json({std::move(error), revision, supported, enabled});
  return json::Value::parse(json::write(r));
}

struct CursorApp {
  explicit CursorApp(bool with_fake = true)
      : app(test::TestAppOptions{.platform = [this, with_fake](platform::Platform& p, shell::Application& a) {
          if (!with_fake) return;
          async::MainThread* main = &a.main_thread();
          fake = std::make_shared<platform::FakePrivateCursor>([main] { return main->is_current(); });
          p.private_cursor = fake;
        }}) {}

  // The pages' view of each "cursor-private:changed", in order.
  std::vector<json::Value> events() {
    std::vector<json::Value> out;
    for (auto& e : app.events().named("cursor-private:changed")) {
      EXPECT_FALSE(e.target) << "the status goes to every window";
      out.push_back(json::Value::parse(e.payload.text));
    }
    return out;
  }
  json::Value toggle() { return answer_value(app.invoke("toggle_cursor_private")); }
  json::Value get() { return answer_value(app.invoke("get_cursor_private_status")); }
  void poison() {
    try {
      auto held = app.app().state().get<desktop::CursorPrivateState>()->lock();
      throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
  }

  std::shared_ptr<platform::FakePrivateCursor> fake;
  test::TestApp app;
};

TEST(PrivateCursor, OnLinuxItIsUnsupportedAndAToggleAnswersWhy) {
  CursorApp c(false);
  auto log = std::make_shared<test::CapturedLog>();
  log::set_sink(log);  // after start-up: the log plug-in installs its own sink there
  EXPECT_EQ(c.get(), status(false, false, std::nullopt, 1));
  EXPECT_EQ(c.app.invoke("get_cursor_private_status").value.text,
            R"({"supported":false,"enabled":false,"error":null,"revision":1})");
  ASSERT_EQ(c.events().size(), 1u);
  EXPECT_EQ(c.events()[0], status(false, false, std::nullopt, 1));

  const std::string why = "Private cursor control is unavailable on this desktop";
  auto answer = c.toggle();
  EXPECT_EQ(answer, status(false, false, why, 2));
  // The change is announced before the command answers.
  ASSERT_EQ(c.events().size(), 2u);
  EXPECT_EQ(c.events()[1], answer);
  EXPECT_EQ(log->count("WARN", "Private cursor: " + why, "app_lib::cursor_private::native"), 1u);
  // A second toggle is another failed start, never a stop.
  EXPECT_EQ(c.toggle(), status(false, false, why, 3));
  log::set_sink(nullptr);
}

TEST(PrivateCursor, TogglesStartAndStopWithOnePublishEach) {
  CursorApp c;
  EXPECT_EQ(c.get(), status(true, false, std::nullopt, 1));
  EXPECT_EQ(c.toggle(), status(true, true, std::nullopt, 2));
  EXPECT_TRUE(c.fake->pointer_hidden());
  EXPECT_EQ(c.toggle(), status(true, false, std::nullopt, 3));
  EXPECT_FALSE(c.fake->pointer_hidden());
  EXPECT_EQ(c.events().size(), 3u);
}

TEST(PrivateCursor, TheModulesFailuresAreDataInTheStatus) {
  struct Case {
    const char* name;
    platform::CursorScript script;
    json::Value after;  // the toggle's answer from the off state at revision 1
  };
  const Case cases[] = {
      // The undoing stop publishes once, then the hide's failure: two revisions.
      {"the pointer cannot be hidden", {.hide_failure = 7}, status(true, false, "Cursor hide failed (7)", 3)},
      {"the background property is refused", {.background_failure = 1001},
       status(true, false, "Background cursor control failed (1001)", 2)},
      {"the desktop lacks the functions", {.supported = false},
       status(false, false, "Private cursor control is unavailable on this desktop", 2)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    CursorApp c;
    c.fake->script(k.script);
    EXPECT_EQ(c.toggle(), k.after);
    EXPECT_FALSE(c.fake->pointer_hidden());
    EXPECT_EQ(c.events().back(), k.after);
  }
}

TEST(PrivateCursor, AStopThatCannotShowThePointerStaysOnUntilAStopSucceeds) {
  CursorApp c;
  EXPECT_EQ(c.toggle(), status(true, true, std::nullopt, 2));
  c.fake->script({.show_failure = 5});
  EXPECT_EQ(c.toggle(), status(true, true, "Cursor restore failed (5)", 3));
  EXPECT_TRUE(c.fake->pointer_hidden());
  c.fake->script({});
  // Still holding the pointer, so the next toggle stops again instead of starting.
  EXPECT_EQ(c.toggle(), status(true, false, std::nullopt, 4));
  EXPECT_FALSE(c.fake->pointer_hidden());
}

TEST(PrivateCursor, TwoTogglesRunInPostingOrderEachAnsweringItsOwnOutcome) {
  CursorApp c;
  auto first = c.app.invoke_async("toggle_cursor_private");
  auto second = c.app.invoke_async("toggle_cursor_private");
  std::vector<json::Value> answers{answer_value(first.get()), answer_value(second.get())};
  std::sort(answers.begin(), answers.end(), [](auto& a, auto& b) { return a["revision"] < b["revision"]; });
  EXPECT_EQ(answers[0], status(true, true, std::nullopt, 2));
  EXPECT_EQ(answers[1], status(true, false, std::nullopt, 3));
}

TEST(PrivateCursor, AToggleTheEventLoopCannotRunAnswersATextAndNeverHangs) {
  CursorApp c;
  c.app.desktop().loop().drop_posts(true);
  EXPECT_EQ(answer_error(c.app.dispatch_here("toggle_cursor_private")), "channel closed");
  c.app.desktop().loop().drop_posts(false);
  c.app.desktop().loop().refuse_posts(true);
  EXPECT_EQ(answer_error(c.app.dispatch_here("toggle_cursor_private")), "the event loop has ended");
  c.app.desktop().loop().refuse_posts(false);
  // Neither reached the module.
  EXPECT_EQ(c.get(), status(true, false, std::nullopt, 1));
}

TEST(PrivateCursor, APoisonedStateAnswersItsTextFromBothCommands) {
  CursorApp c;
  c.poison();
  const std::string poisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(answer_error(c.app.invoke("get_cursor_private_status")), poisoned);
  EXPECT_EQ(answer_error(c.app.invoke("toggle_cursor_private")), poisoned);
  EXPECT_EQ(c.events().size(), 1u) << "a change that cannot be stored is not announced";
}

TEST(PrivateCursor, TheModuleRefusesEveryThreadButTheMainOne) {
  CursorApp c;
  try {
    c.fake->toggle();
    FAIL() << "a toggle off the main thread went through";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Cursor bridge requires the main thread");
  }
  EXPECT_THROW(c.fake->shutdown(), std::logic_error);
  EXPECT_THROW(c.fake->init(nullptr), std::logic_error);
  EXPECT_EQ(c.get(), status(true, false, std::nullopt, 1));
}

TEST(PrivateCursor, ReportsBeforeTheApplicationHandleExistsChangeNothing) {
  // A setup of its own that registers the state but never fills the handle cell.
  test::TestApp t(test::TestAppOptions{.setup = [](shell::Application& a) -> Result<void> {
    a.state().manage(std::make_shared<desktop::CursorPrivateState>());
    return {};
  }});
  t.on_main([] { desktop::on_cursor_private_changed(true, true, "ignored"); });
  auto s = desktop::read_cursor_private_state(t.app());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->revision, 0u);
  EXPECT_FALSE(s->enabled);
  EXPECT_TRUE(t.events().named("cursor-private:changed").empty());
}

TEST(PrivateCursor, ABadlyEncodedErrorIsKeptWithReplacementCharacters) {
  CursorApp c;
  c.app.on_main([] { desktop::on_cursor_private_changed(false, true, "bad \xff byte"); });
  EXPECT_EQ(c.get(), status(true, false, "bad \xEF\xBF\xBD byte", 2));
}

TEST(PrivateCursor, BothExitEventsStopTheCursor) {
  CursorApp c;
  EXPECT_EQ(c.toggle(), status(true, true, std::nullopt, 2));
  auto state = c.app.app().state().get<desktop::CursorPrivateState>();
  c.app.app().request_exit(0);
  ASSERT_TRUE(c.app.wait_exit());
  EXPECT_FALSE(c.fake->pointer_hidden());
  auto events = c.events();
  ASSERT_EQ(events.size(), 4u);
  // The exit request stops it; the exit event stops it again and publishes the next revision.
  EXPECT_EQ(events[2], status(true, false, std::nullopt, 3));
  EXPECT_EQ(events[3], status(true, false, std::nullopt, 4));
  EXPECT_EQ((*state->lock())->revision, 4u);
}

}  // namespace
}  // namespace vrix
