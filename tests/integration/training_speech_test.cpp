// The training-speech commands through the dispatcher, with a session task placed in the state by
// the test (nothing in the program starts one): availability, heartbeats, stops and their outcomes,
// poisoned locks and the exit step.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/async/event.hpp"
#include "base/clock.hpp"
#include "test_app.hpp"
#include "training/practice_request.hpp"
#include "training/training_speech.hpp"
#include "training/training_speech_state.hpp"

namespace vrix::training {
namespace {

using namespace std::chrono_literals;

// Drives the training-speech commands through the test application, with a coroutine standing in
// for the speech session. The fixture puts a session into the application's state, made of an id,
// a heartbeat slot, the running task and its stop event. The tests then send heartbeats and stops
// by id and compare the answers with what the state still holds. The events are shared between
// test and coroutine, so a test can decide when the task may end. The stop limit sits in an object
// shared with the application and can be changed between commands.
enum class Ending { done, error_text, throws, ignores_stop, held };

// What the fake session's task does once told to stop.
struct FakeSession {
  // Shared pointers, because the coroutine takes its FakeSession by value: its copy and the test's
  // copy must wait on and raise the same events.
  std::shared_ptr<async::Event> stop = std::make_shared<async::Event>();
  std::shared_ptr<async::Event> release = std::make_shared<async::Event>();
  // A promise can be fulfilled only once, so one FakeSession serves one task; place() builds a new
  // one when none is passed.
  std::shared_ptr<std::promise<void>> stopping = std::make_shared<std::promise<void>>();
};

// The parameters are taken by value so that they live in the coroutine's frame. The task outlives
// the call that spawned it, and references to that caller's locals would dangle.
asio::awaitable<Result<std::string>> session_task(FakeSession fake, asio::any_io_executor ex, Ending ending) {
  if (ending == Ending::ignores_stop) {
    // An hour is far beyond the limits used here, so the task is still asleep, without having
    // looked at the stop event, when the stop command's limit runs out.
    asio::steady_timer forever(ex, std::chrono::hours(1));
    boost::system::error_code ec;
    co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  co_await fake.stop->wait();
  // Signalled before the held task waits for its release, so a test can tell that the stop has
  // arrived while the task is still running.
  fake.stopping->set_value();
  if (ending == Ending::held) co_await fake.release->wait();
  if (ending == Ending::throws) throw std::runtime_error("the speech engine failed");
  if (ending == Ending::error_text) co_return fail(std::string("speech_engine_lost"));
  co_return std::string("done");
}

struct TrainingSpeech : ::testing::Test {
  std::shared_ptr<TrainingLimits> limits = std::make_shared<TrainingLimits>(TrainingLimits{.speech_stop = 10s});
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // The callbacks read `limits` and `clock` through `this`. Members are initialised in declaration
  // order, so both have to stay above `t`, and `state`, which is fetched from `t`, below it.
  test::TestApp t{test::TestAppOptions{.platform = [this](platform::Platform& p, shell::Application&) { p.clock = clock; },
                                       .tuning = [this](shell::Application& a) { a.tuning().set(limits); }}};
  std::shared_ptr<TrainingSpeechState> state = t.app().state().get<TrainingSpeechState>();

  // Places a session under `id` whose task ends as told; the handle stays with the test.
  ActiveTrainingSpeech place(const std::string& id, Ending ending, FakeSession fake = {}) {
    auto ex = t.app().runtime().executor();
    // The stop event handed to the session is the one the task waits on, so raising it through the
    // command reaches the coroutine.
    ActiveTrainingSpeech session{id, std::make_shared<Guarded<std::chrono::steady_clock::time_point>>(),
                                 async::TaskHandle<Result<std::string>>::spawn(ex, session_task(fake, ex, ending)), fake.stop};
    **state->lock() = session;
    // The state has its own copy. Through this one a test can still look at the task after a stop
    // has emptied the state.
    return session;
  }
  std::optional<std::string> held_id() {
    auto s = state->lock();
    return **s ? std::optional<std::string>((**s)->id) : std::nullopt;
  }
  // The id is pasted into the JSON unescaped, so it must hold no quotes or backslashes. The same
  // goes for stop().
  shell::CommandAnswer heartbeat(const std::string& id) { return t.invoke("training_speech_heartbeat", R"({"speechId":")" + id + "\"}"); }
  shell::CommandAnswer stop(const std::string& id) { return t.invoke("stop_training_speech", R"({"speechId":")" + id + "\"}"); }
};

TEST_F(TrainingSpeech, AvailabilityIsFalseAndStartingIsRefused) {
  for (const char* language : {"en", "fr", "", "xx-YY"}) {
    auto answer = t.invoke("training_speech_available", json::write(json::Value{{"language", language}}));
    ASSERT_TRUE(answer.ok) << language;
    EXPECT_EQ(answer.value.text, "false") << language;
    EXPECT_EQ(test::answer_error(t.invoke("start_training_speech", json::write(json::Value{{"speechId", "s1"}, {"language", language}}))),
              "training_speech_unavailable");
  }
  EXPECT_FALSE(held_id());
  // The arguments are still decoded.
  EXPECT_TRUE(test::answer_error(t.invoke("training_speech_available", R"({"language":5})")).starts_with("invalid args `language`"));
  EXPECT_TRUE(test::answer_error(t.invoke("start_training_speech", R"({"language":"en"})")).starts_with("invalid args `speechId`"));
}

TEST_F(TrainingSpeech, OnlyTheHeldSessionsIdIsActive) {
  EXPECT_EQ(test::answer_error(heartbeat("s1")), "training_speech_not_active");
  EXPECT_EQ(test::answer_error(stop("s1")), "training_speech_not_active");

  place("s1", Ending::done);
  EXPECT_EQ(test::answer_error(heartbeat("s2")), "training_speech_not_active");
  EXPECT_EQ(test::answer_error(stop("s2")), "training_speech_not_active");
  EXPECT_EQ(held_id(), "s1");

  // A heartbeat stores the clock's instant.
  clock->advance(42s);
  auto beat = heartbeat("s1");
  ASSERT_TRUE(beat.ok) << test::answer_error(beat);
  EXPECT_EQ(beat.value.text, "null");
  // The left side goes through the state's lock to the session and then through the heartbeat's
  // own lock to the time point. The manual clock moves only when advanced, so the two instants can
  // be compared exactly.
  EXPECT_EQ(**(**state->lock())->heartbeat->lock(), clock->steady_now());
}

TEST_F(TrainingSpeech, AStopAnswersHowTheTaskEnded) {
  struct Case {
    const char* name;
    Ending ending;
    std::chrono::milliseconds limit;
    bool ok;
    std::string answer;  // the JSON text, or the error
  };
  // The first three tasks end as soon as they are told to, well inside 10 s; the last sleeps for
  // an hour and meets its 100 ms limit. An error the task returns comes back word for word, while
  // an exception and an expired limit give the same interrupted answer.
  const Case cases[] = {
      {"done", Ending::done, 10s, true, "\"done\""},
      {"its own error", Ending::error_text, 10s, false, "speech_engine_lost"},
      {"a failure", Ending::throws, 10s, false, "training_speech_interrupted"},
      {"ignoring the stop", Ending::ignores_stop, 100ms, false, "training_speech_interrupted"},
  };
  for (const auto& c : cases) {
    limits->speech_stop = c.limit;
    auto session = place("s1", c.ending);
    auto answer = stop("s1");
    EXPECT_EQ(answer.ok, c.ok) << c.name;
    EXPECT_EQ(answer.ok ? answer.value.text : test::answer_error(answer), c.answer) << c.name;
    // This holds for the sleeping task too: once the stop has answered, no task is left running
    // behind it.
    EXPECT_TRUE(session.task.finished()) << c.name;
    EXPECT_FALSE(held_id()) << c.name;
    EXPECT_EQ(test::answer_error(stop("s1")), "training_speech_not_active") << c.name;
  }
}

TEST_F(TrainingSpeech, HeartbeatsAreAnsweredWhileAStopWaits) {
  FakeSession fake;
  place("s1", Ending::held, fake);
  auto stopped = t.invoke_async("stop_training_speech", R"({"speechId":"s1"})");
  // Without this wait the heartbeat below could overtake the stop and find the session still in
  // the state.
  fake.stopping->get_future().wait();
  // The stop holds no lock while it waits: the session is already out of the state.
  EXPECT_EQ(test::answer_error(heartbeat("s1")), "training_speech_not_active");
  EXPECT_TRUE(t.invoke("training_speech_available", R"({"language":"en"})").ok);
  fake.release->raise();
  auto answer = stopped.get();
  ASSERT_TRUE(answer.ok) << test::answer_error(answer);
  EXPECT_EQ(answer.value.text, "\"done\"");
}

TEST_F(TrainingSpeech, PoisonedLocksAnswerUnavailableAndKeepTheSession) {
  auto session = place("s1", Ending::done);
  try {
    // An exception that leaves the block while the guard is alive poisons the lock. The
    // heartbeat's lock comes first because the state's own lock must still work for the next two
    // checks.
    auto beat = session.heartbeat->lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(test::answer_error(heartbeat("s1")), "training_speech_unavailable");
  EXPECT_EQ(held_id(), "s1");

  try {
    auto held = state->lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(test::answer_error(heartbeat("s1")), "training_speech_unavailable");
  EXPECT_EQ(test::answer_error(stop("s1")), "training_speech_unavailable");
  // The exit step leaves a poisoned state alone.
  t.on_main([&] { shutdown_training_speech(t.app()); });
  EXPECT_FALSE(session.task.finished());
  // Nothing above has told the task to stop, so the test does it here.
  session.stop->raise();
}

TEST_F(TrainingSpeech, TheExitStepStopsAHeldSessionWithinTheLimit) {
  t.on_main([&] { shutdown_training_speech(t.app()); });  // nothing held: nothing to do
  limits->speech_stop = 100ms;
  auto session = place("s1", Ending::ignores_stop);
  t.on_main([&] { shutdown_training_speech(t.app()); });
  EXPECT_TRUE(session.task.finished());
  EXPECT_FALSE(held_id());
}

}  // namespace
}  // namespace vrix::training
