// The reading-follow commands through the dispatcher: always unavailable, arguments decoded before
// the refusal, and a stop that ends a held session, aborting one that ignores its signal, without
// holding up the other commands meanwhile.
#include <gtest/gtest.h>

#include <future>

#include "base/async/event.hpp"
#include "realtime/reading_follow_state.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using test::answer_error;

// Refusals are compared with this whole text, while argument errors are matched by their start;
// the start test picks between the two by testing a case's expected text against this value.
constexpr std::string_view kUnavailable = "reading_follow_unavailable";

// Each test gets its own application, whose reading-follow state begins without a session. As the
// start command refuses valid calls too, hold() puts a session straight into that state, and
// held() tells whether a stop has taken it out.
class ReadingFollowCommands : public ::testing::Test {
 protected:
  // The 600 ms limit has to outlast the eight other calls that the abort test makes while its stop
  // is pending; a much shorter one would let that stop finish before the test looks at it.
  ReadingFollowCommands()
      : app(test::TestAppOptions{.tuning = [](shell::Application& a) {
          a.tuning().set(std::make_shared<realtime::ReadingFollowLimits>(realtime::ReadingFollowLimits{600ms}));
        }}) {}

  // Holds a session whose task waits for `ends` and never looks at its stop signal.
  void hold(const std::string& follow_id, std::shared_ptr<async::Event> ends) {
    // The event is a parameter and not a capture because a coroutine keeps its parameters in its
    // own frame, while captures live in the lambda object, which is gone once hold() returns.
    auto task = [](std::shared_ptr<async::Event> e) -> asio::awaitable<async::Done> {
      co_await e->wait();
      co_return async::Done{};
    };
    // The session gets a fresh stop signal that the task is not given, so raising it has no effect
    // on the task unless a test connects the two.
    realtime::ReadingFollowSession s{
        follow_id, std::make_shared<async::Event>(),
        async::TaskHandle<async::Done>::spawn(app.app().runtime().executor(), task(std::move(ends)))};
    // A copy of the task handle is kept, since a stop removes the session from the state and the
    // tests still have to ask how the task ended. It must be taken before the session is moved
    // away below.
    handle.emplace(s.task);
    auto lock = app.app().state().get<realtime::ReadingFollowState>()->lock();
    **lock = std::move(s);
  }
  bool held() {
    auto lock = app.app().state().get<realtime::ReadingFollowState>()->lock();
    // True while the optional in the state is filled, whether or not the session's task has
    // already finished.
    return (*lock)->has_value();
  }

  test::TestApp app;
  std::optional<async::TaskHandle<async::Done>> handle;
};

TEST_F(ReadingFollowCommands, AvailabilityIsFalseAndEveryValidStartIsRefused) {
  // The empty string and an unknown tag pass as well: the language must be present, but its value
  // is not checked against a list.
  for (const auto* language : {"en", "fr", "", "zz-Unknown"}) {
    auto a = app.invoke("reading_follow_available", std::string(R"({"language":")") + language + "\"}");
    ASSERT_TRUE(a.ok) << answer_error(a);
    EXPECT_EQ(a.value.text, "false");
  }
  EXPECT_FALSE(app.invoke("reading_follow_available").ok);

  // The outer braces are left off so that a case can append a mode before closing the object.
  const std::string base = R"("followId":"f1","requestId":"r1","cues":["a","b"],"language":"en")";
  struct Case {
    std::string args;
    std::string error;  // exact, or the start of the argument error
  };
  // An absent mode, null, "cues" and "words" get through decoding and reach the refusal. The other
  // cases each spoil or omit one field, so the error must name exactly that field.
  const std::vector<Case> cases = {
      {"{" + base + "}", std::string(kUnavailable)},
      {"{" + base + R"(,"mode":null})", std::string(kUnavailable)},
      {"{" + base + R"(,"mode":"cues"})", std::string(kUnavailable)},
      {"{" + base + R"(,"mode":"words"})", std::string(kUnavailable)},
      {"{" + base + R"(,"mode":"lines"})", "invalid args `mode` for command `start_reading_follow`"},
      {"{" + base + R"(,"mode":1})", "invalid args `mode` for command `start_reading_follow`"},
      {R"({"followId":"f1","requestId":"r1","cues":["a",2],"language":"en"})", "invalid args `cues`"},
      {R"({"followId":"f1","requestId":"r1","cues":"a","language":"en"})", "invalid args `cues`"},
      {R"({"followId":"f1","requestId":"r1","cues":[],"mode":"cues"})", "invalid args `language`"},
      {R"({"requestId":"r1","cues":[],"language":"en"})", "invalid args `followId`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto a = app.invoke("start_reading_follow", c.args);
    ASSERT_FALSE(a.ok);
    if (c.error == kUnavailable) EXPECT_EQ(answer_error(a), kUnavailable);
    else EXPECT_TRUE(answer_error(a).starts_with(c.error)) << answer_error(a);
  }
  // Neither a refused start nor a malformed one may leave a session in the state.
  EXPECT_FALSE(held());
}

TEST_F(ReadingFollowCommands, AStopOnTheEmptyStateOrAnotherIdAnswersNullAndKeepsTheSession) {
  auto a = app.invoke("stop_reading_follow", R"({"followId":"none"})");
  ASSERT_TRUE(a.ok) << answer_error(a);
  EXPECT_EQ(a.value.text, "null");
  auto ends = std::make_shared<async::Event>();
  hold("f1", ends);
  // The two ids differ only in case, so this shows that they are compared case-sensitively. The
  // caller gets the same null as for a stop that did end a session.
  EXPECT_EQ(app.invoke("stop_reading_follow", R"({"followId":"F1"})").value.text, "null");
  EXPECT_TRUE(held());
  // Without an id the command fails; it must not fall back to stopping whatever session is held.
  EXPECT_FALSE(app.invoke("stop_reading_follow").ok);
  EXPECT_TRUE(held());
  // Nothing here has stopped the task, so it is released to end instead of staying suspended at
  // teardown.
  ends->raise();
}

TEST_F(ReadingFollowCommands, AHeldSessionThatIgnoresItsSignalIsAbortedAfterTheLimit) {
  auto never = std::make_shared<async::Event>();
  hold("f1", never);
  // The call is asynchronous so that the test can go on while it is pending; the future serves
  // first as a probe and then for the answer.
  auto stop = app.invoke_async("stop_reading_follow", R"({"followId":"f1"})");
  // While that stop waits, other commands, asynchronous ones included, are answered.
  for (int i = 0; i < 4; ++i) {
    // No held session has this id, so there is nothing to wait for. A pending stop that kept the
    // state locked during its wait would hold this call up.
    auto other = app.invoke("stop_reading_follow", R"({"followId":"other"})");
    ASSERT_TRUE(other.ok) << answer_error(other);
    EXPECT_EQ(app.invoke("reading_follow_available", R"({"language":"en"})").value.text, "false");
  }
  EXPECT_EQ(stop.wait_for(0s), std::future_status::timeout) << "the stop did not wait for the session's task";
  auto a = stop.get();
  ASSERT_TRUE(a.ok) << answer_error(a);
  EXPECT_EQ(a.value.text, "null");
  // A finished handle without a result is the mark of an abort; a task that runs to its end leaves
  // a Done behind.
  EXPECT_TRUE(handle->finished());
  EXPECT_FALSE(handle->result().has_value()) << "the task was aborted, not ended";
  EXPECT_FALSE(held());
  // Raised only after the checks, so the event cannot be what ended the task.
  never->raise();
}

TEST_F(ReadingFollowCommands, AHeldSessionThatHonoursItsSignalEndsAtOnce) {
  auto ends = std::make_shared<async::Event>();
  hold("f1", ends);
  // The task ends as soon as the stop signal is raised: wire its end to the signal.
  {
    // The lock must be released at the end of this block, because the stop below needs the same
    // state.
    auto lock = app.app().state().get<realtime::ReadingFollowState>()->lock();
    auto stop_signal = (**lock)->stop;
    // The helper owns both events through its parameters, so they stay alive after this block. It
    // turns the raised stop signal into the event the task waits for.
    app.app().runtime().spawn([](std::shared_ptr<async::Event> signal, std::shared_ptr<async::Event> e) -> asio::awaitable<void> {
      co_await signal->wait();
      e->raise();
    }(stop_signal, ends));
  }
  auto a = app.invoke("stop_reading_follow", R"({"followId":"f1"})");
  ASSERT_TRUE(a.ok) << answer_error(a);
  EXPECT_TRUE(handle->finished());
  // The result is present, so the task ended by itself and was not aborted.
  EXPECT_TRUE(handle->result().has_value());
  EXPECT_FALSE(held());
}

}  // namespace
}  // namespace vrix
