// The microphone capture driven through the scripted audio input: buffers are delivered by the test
// and the receive waits are on a manual clock, so every period of the capture is under the test's
// control. What must not happen is checked once the capture is back in its receive wait (the clock
// counts the waits pending on it): by then it has handled everything that could have caused it.
#include "realtime/mic_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "audio/fake_audio_input.hpp"
#include "base/async/runtime.hpp"
#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "capture_record.hpp"
#include "captured_log.hpp"
#include "opener/url_opener.hpp"
#include "realtime/audio_chunk.hpp"
#include "realtime/capture_end_guard.hpp"
#include "shell/event_bus.hpp"
#include "test_app.hpp"

namespace vrix::realtime {
namespace {

using namespace std::chrono_literals;
using platform::audio::FakeAudioInput;
using platform::audio::FakeAudioScript;
using test::wait_until;

// 48 kHz buffers of 512 frames: the 17th buffer completes a chunk (8193 frames).
constexpr std::size_t kBuffersPerChunk = 17;

// The receive wait of most cases, in manual time.
constexpr auto kReceiveWait = 100ms;

const std::string kEndLine = "audio-input: boucle de capture micro terminée";
const std::string kNoSignalLine =
    "audio-input: aucun audio micro reçu après 5s — le device par défaut ne délivre peut-être aucun échantillon";

class MicCaptureTest : public ::testing::Test, public test::CaptureRecord {
 protected:
  void SetUp() override {
    log::set_console(log::Console::none);
    log::set_sink(logs);
    events->add_sink(recorded);
  }
  void TearDown() override {
    // Stop whatever still runs before the fixture (and the runtime it runs on) goes.
    if (auto lock = record->lock()) (*lock)->active = false;
    join_mic_capture(*record);
    log::set_sink(nullptr);
  }

  static FakeAudioScript manual_script(FakeAudioScript::Source source = FakeAudioScript::Source::tone) {
    FakeAudioScript s;
    s.pacing = FakeAudioScript::Pacing::manual;
    s.source = source;
    return s;
  }

  MicCaptureEnv env_for(std::shared_ptr<FakeAudioInput> input) {
    MicCaptureEnv env;
    env.input = std::move(input);
    env.events = events;
    env.clock = clock;
    env.timings = {.receive_wait = kReceiveWait, .no_signal_after = 5000ms};
    env.executor = runtime.executor();
    env.blocking_pool = &runtime.blocking_pool();
    return env;
  }

  void start(std::shared_ptr<FakeAudioInput> input) {
    auto started = start_mic_capture(env_for(input), record);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(input->wait_running(5s));
    ASSERT_TRUE(parked()) << "the stream's start instant is taken before the first wait";
  }

  // True once the capture waits on the clock for its next chunk. A chunk queued wakes a waiting
  // capture before the delivery returns, and the capture waits again only with nothing left queued:
  // after a delivery or an advance, this means every chunk and every time-out up to then is handled.
  bool parked() { return wait_until([&] { return clock->waiting() == 1; }); }

  std::vector<WsMessage> wait_writer(std::size_t count) {
    std::vector<WsMessage> out;
    wait_until([&] {
      auto more = drain();
      out.insert(out.end(), more.begin(), more.end());
      return out.size() >= count;
    });
    return out;
  }

  // One worker: a capture that blocked its worker would stall every test.
  async::Runtime runtime{1, 2};
  std::shared_ptr<test::CapturedLog> logs = std::make_shared<test::CapturedLog>();
  std::shared_ptr<shell::EventBus> events = std::make_shared<shell::EventBus>();
  std::shared_ptr<shell::RecordingEventSink> recorded = std::make_shared<shell::RecordingEventSink>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // The input of the capture a test case is stopping.
  std::shared_ptr<FakeAudioInput> input_in_use;
};

AudioChunk decode_append(const WsMessage& m) {
  auto parsed = json::parse(m.text);
  EXPECT_TRUE(parsed);
  EXPECT_EQ(parsed->value["type"], "input_audio_buffer.append");
  auto bytes = base64::decode(parsed->value["audio"].get<std::string>());
  EXPECT_TRUE(bytes);
  AudioChunk samples(bytes->size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
  return samples;
}

TEST_F(MicCaptureTest, StartErrorsStartNothingAndLeaveTheRecordAlone) {
  struct Case {
    const char* name;
    FakeAudioScript script;
    std::string error;
  } cases[] = {
      {"no device", [] { auto s = manual_script(); s.no_device = true; return s; }(),
       "Aucun périphérique d'entrée audio disponible"},
      {"configuration", [] { auto s = manual_script(); s.config_error = "requête refusée"; return s; }(),
       "Impossible de lire la config micro par défaut: requête refusée"},
      {"16-bit default", [] { auto s = manual_script(); s.default_format_i16 = true; return s; }(),
       "Format d'échantillon micro non supporté: I16"},
      {"zero rate", [] { auto s = manual_script(); s.sample_rate = 0; return s; }(),
       "Impossible de lire la config micro par défaut: configuration invalide (0 Hz, 2 canaux)"},
  };
  make_listen_record();
  for (const auto& c : cases) {
    auto input = std::make_shared<FakeAudioInput>(c.script);
    auto started = start_mic_capture(env_for(input), record);
    ASSERT_FALSE(started) << c.name;
    EXPECT_EQ(started.error(), c.error) << c.name;
    EXPECT_EQ(input->streams_built(), 0u) << c.name;
    EXPECT_EQ(snapshot().capture_generation, 0u) << c.name;
  }
  MicCaptureEnv no_input = env_for(nullptr);
  EXPECT_EQ(start_mic_capture(no_input, record).error(), "Aucun périphérique d'entrée audio disponible");
  EXPECT_EQ(clock->waiting(), 0u) << "no capture task was started";
  EXPECT_TRUE(recorded->events().empty());
  EXPECT_TRUE(drain().empty());
  auto r = snapshot();
  EXPECT_FALSE(r.capture_ended);
  EXPECT_FALSE(r.audio_capture_failed);
  EXPECT_TRUE(r.active);
  if (auto lock = record->lock()) (*lock)->capture_ended = true;  // nothing to wait for in TearDown
}

TEST_F(MicCaptureTest, EveryChunkGivesOneLevelEventAndOneAppend) {
  // Counts the events emitted from the runtime's worker and from anywhere else.
  struct WorkerSink final : shell::EventSink {
    explicit WorkerSink(const async::Runtime& r) : runtime(r) {}
    void deliver(const shell::Event&) noexcept override { ++(runtime.on_worker_thread() ? delivered : elsewhere); }
    const async::Runtime& runtime;
    std::atomic<int> delivered{0};
    std::atomic<int> elsewhere{0};
  };
  auto on_worker = std::make_shared<WorkerSink>(runtime);
  events->add_sink(on_worker);
  make_listen_record();
  auto input = std::make_shared<FakeAudioInput>(manual_script());
  start(input);
  EXPECT_EQ(input->deliver(3 * kBuffersPerChunk), 3 * kBuffersPerChunk);
  auto sent = wait_writer(3);
  ASSERT_EQ(sent.size(), 3u);
  ASSERT_TRUE(wait_until([&] { return recorded->named("realtime:mic-level").size() == 3; }));
  auto levels = recorded->named("realtime:mic-level");
  for (std::size_t i = 0; i < 3; ++i) {
    auto samples = decode_append(sent[i]);
    EXPECT_EQ(samples.size(), 4097u);
    double level = json::parse(levels[i].payload.text)->value.get<double>();
    EXPECT_DOUBLE_EQ(level, chunk_level(samples)) << "the level is the appended chunk's";
    EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.01) << "a tone of amplitude 0.5";
  }
  EXPECT_EQ(snapshot().last_audio_at, clock->steady_now());
  EXPECT_EQ(recorded->events().size(), 3u) << "nothing but the levels";
  EXPECT_EQ(on_worker->delivered.load(), 3) << "the capture runs on the runtime, not on a thread of its own";
  EXPECT_EQ(on_worker->elsewhere.load(), 0);
  ASSERT_TRUE(parked());
  EXPECT_TRUE(drain().empty()) << "the 511 pending frames make no chunk";
}

TEST_F(MicCaptureTest, PausedOrSenderlessSessionDropsChunksAndGoesOn) {
  make_listen_record();
  auto input = std::make_shared<FakeAudioInput>(manual_script());
  start(input);
  if (auto lock = record->lock()) (*lock)->paused = true;
  input->deliver(2 * kBuffersPerChunk);
  ASSERT_TRUE(parked()) << "both chunks met the paused session";
  WsSender saved = *snapshot().writer;
  if (auto lock = record->lock()) {
    (*lock)->paused = false;
    (*lock)->writer.reset();
  }
  input->deliver(2 * kBuffersPerChunk);
  ASSERT_TRUE(parked());
  EXPECT_TRUE(drain().empty());
  EXPECT_TRUE(recorded->events().empty());
  EXPECT_FALSE(snapshot().last_audio_at.has_value());
  EXPECT_FALSE(snapshot().capture_ended) << "the capture goes on";

  if (auto lock = record->lock()) (*lock)->writer = saved;
  input->deliver(kBuffersPerChunk);
  EXPECT_EQ(wait_writer(1).size(), 1u);
  EXPECT_EQ(logs->count("WARN", "audio-input: échec d'envoi sur le WebSocket"), 0u);
}

TEST_F(MicCaptureTest, CheckModeUpdatesOnlyTheCheck) {
  make_check_record();
  auto input = std::make_shared<FakeAudioInput>(manual_script());
  start(input);
  input->deliver(kBuffersPerChunk);
  ASSERT_TRUE(wait_until([&] { return snapshot().audio_check->received; }));
  auto r = snapshot();
  EXPECT_TRUE(r.audio_check->detected);
  EXPECT_NEAR(r.audio_check->level, 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_EQ(r.last_audio_at, clock->steady_now());
  ASSERT_TRUE(parked());
  EXPECT_TRUE(recorded->events().empty()) << "no event in check mode";
}

TEST_F(MicCaptureTest, CheckModeSilenceIsReceivedButNotDetected) {
  make_check_record();
  auto input = std::make_shared<FakeAudioInput>(manual_script(FakeAudioScript::Source::silence));
  start(input);
  input->deliver(kBuffersPerChunk);
  ASSERT_TRUE(wait_until([&] { return snapshot().audio_check->received; }));
  EXPECT_FALSE(snapshot().audio_check->detected);
  EXPECT_EQ(snapshot().audio_check->level, 0.0);
}

TEST_F(MicCaptureTest, NoSignalWarnsOnceAtTheFirstTimeoutPastFiveSeconds) {
  make_listen_record();
  auto input = std::make_shared<FakeAudioInput>(manual_script(FakeAudioScript::Source::nothing));
  start(input);
  clock->advance(5s);  // the first wait times out 5 s after the start
  ASSERT_TRUE(parked());
  EXPECT_TRUE(recorded->named("realtime:mic-no-signal").empty()) << "exactly 5 s is not past 5 s";
  clock->advance(kReceiveWait);
  ASSERT_TRUE(wait_until([&] { return recorded->named("realtime:mic-no-signal").size() == 1; }));
  EXPECT_EQ(recorded->named("realtime:mic-no-signal")[0].payload.text, "null");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(parked());
    clock->advance(60s);
  }
  ASSERT_TRUE(parked());
  EXPECT_EQ(recorded->named("realtime:mic-no-signal").size(), 1u);
  EXPECT_EQ(logs->count("WARN", kNoSignalLine), 1u);
  EXPECT_FALSE(snapshot().capture_ended) << "the capture goes on";
}

TEST_F(MicCaptureTest, NoSignalInCheckModeOnlyLogs) {
  make_check_record();
  auto input = std::make_shared<FakeAudioInput>(manual_script(FakeAudioScript::Source::nothing));
  start(input);
  clock->advance(5001ms);
  ASSERT_TRUE(wait_until([&] { return logs->count("WARN", kNoSignalLine) == 1; }));
  ASSERT_TRUE(parked());
  EXPECT_TRUE(recorded->events().empty());
}

TEST_F(MicCaptureTest, AChunkBeforeFiveSecondsPreventsTheWarningForGood) {
  make_listen_record();
  auto input = std::make_shared<FakeAudioInput>(manual_script(FakeAudioScript::Source::silence));
  start(input);
  clock->advance(4900ms);
  ASSERT_TRUE(parked());
  input->deliver(kBuffersPerChunk);
  ASSERT_EQ(wait_writer(1).size(), 1u);
  ASSERT_TRUE(parked());
  clock->advance(60s);
  ASSERT_TRUE(parked());
  EXPECT_TRUE(recorded->named("realtime:mic-no-signal").empty());
  EXPECT_EQ(logs->count("WARN", kNoSignalLine), 0u);
}

TEST_F(MicCaptureTest, DeviceLostDuringASessionFailsItAndClosesTheSocket) {
  make_listen_record();
  auto input = std::make_shared<FakeAudioInput>(manual_script());
  start(input);
  input->deliver(kBuffersPerChunk);
  ASSERT_EQ(wait_writer(1).size(), 1u);
  ASSERT_TRUE(parked());
  ASSERT_TRUE(input->raise_error("périphérique débranché"));
  clock->advance(kReceiveWait);  // the capture notices the error once its wait is over
  ASSERT_TRUE(wait_until([&] { return ended(); }));
  auto r = snapshot();
  EXPECT_TRUE(r.audio_capture_failed);
  EXPECT_TRUE(r.active) << "stopping the session is the transport's business";
  EXPECT_EQ(recorded->named("realtime:mic-capture-failed").size(), 1u);
  EXPECT_EQ(recorded->named("realtime:mic-capture-failed")[0].payload.text, "null");
  auto sent = drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].is_close());
  EXPECT_EQ(input->streams_released(), 1u);

  // The lines in their order: the stream error, the failure, the end.
  std::vector<std::string> mine;
  for (auto& l : logs->lines())
    if (l.find("audio-input: ") != std::string::npos) mine.push_back(l);
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_TRUE(mine[0].ends_with("[ERROR] audio-input: erreur du flux micro: périphérique débranché"));
  EXPECT_TRUE(mine[1].ends_with("[WARN] audio-input: capture micro native indisponible, session arrêtée"));
  EXPECT_TRUE(mine[2].ends_with("[INFO] " + kEndLine));
}

TEST_F(MicCaptureTest, DeviceLostDuringACheckFailsTheCheckQuietly) {
  make_check_record();
  auto script = manual_script();
  script.error_after_buffers = 5;
  auto input = std::make_shared<FakeAudioInput>(script);
  start(input);
  input->deliver(6);  // five buffers make no chunk: the capture is still in its wait
  clock->advance(kReceiveWait);
  ASSERT_TRUE(wait_until([&] { return ended(); }));
  auto r = snapshot();
  EXPECT_TRUE(r.audio_check->failed);
  EXPECT_FALSE(r.audio_check->active);
  EXPECT_FALSE(r.active);
  EXPECT_FALSE(r.audio_capture_failed) << "a check's failure is the check's";
  EXPECT_EQ(logs->count("ERROR", "audio-input: erreur du flux micro: the device is no longer available"), 1u);
  EXPECT_EQ(logs->count("INFO", kEndLine), 1u);
  EXPECT_TRUE(recorded->events().empty());
}

TEST_F(MicCaptureTest, StreamThatCannotBeBuiltOrStartedIsReportedWithoutTheEndLine) {
  struct Case {
    const char* name;
    FakeAudioScript script;
    std::string line;
    std::size_t released;
  } cases[] = {
      {"build", [] { auto s = manual_script(); s.build_error = "pas de flux"; return s; }(),
       "audio-input: échec de création du flux micro: pas de flux", 0},
      {"start", [] { auto s = manual_script(); s.start_error = "refusé"; return s; }(),
       "audio-input: échec du démarrage du flux micro: refusé", 1},
  };
  for (const auto& c : cases) {
    recorded->clear();
    if (auto lock = record->lock()) (*lock)->reset_for_stop();
    make_listen_record();
    auto input = std::make_shared<FakeAudioInput>(c.script);
    ASSERT_TRUE(start_mic_capture(env_for(input), record)) << c.name;
    ASSERT_TRUE(wait_until([&] { return ended(); })) << c.name;
    EXPECT_EQ(logs->count("ERROR", c.line), 1u) << c.name;
    EXPECT_TRUE(snapshot().audio_capture_failed) << c.name;
    EXPECT_EQ(recorded->named("realtime:mic-capture-failed").size(), 1u) << c.name;
    auto sent = drain();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_TRUE(sent[0].is_close()) << c.name;
    EXPECT_EQ(input->streams_released(), c.released) << c.name;
  }
  EXPECT_EQ(logs->count("INFO", kEndLine), 0u);
}

TEST_F(MicCaptureTest, FailureAfterTheSessionStoppedOnlyMarksTheRecord) {
  make_listen_record();
  auto script = manual_script();
  script.build_error = "pas de flux";
  // The session stops while the capture is opening the device.
  script.on_build = [this] {
    if (auto lock = record->lock()) (*lock)->active = false;
  };
  auto input = std::make_shared<FakeAudioInput>(script);
  ASSERT_TRUE(start_mic_capture(env_for(input), record));
  ASSERT_TRUE(wait_until([&] { return ended(); }));
  EXPECT_TRUE(snapshot().audio_capture_failed);
  EXPECT_TRUE(recorded->events().empty());
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(logs->count("WARN", "audio-input: capture micro native indisponible, session arrêtée"), 0u);
}

TEST_F(MicCaptureTest, ClearingTheActiveFlagReleasesTheStreamThenMarksTheEnd) {
  make_listen_record();
  auto script = manual_script(FakeAudioScript::Source::nothing);
  std::atomic<int> ended_at_release{-1};
  script.on_release = [&] { ended_at_release = ended() ? 1 : 0; };
  auto input = std::make_shared<FakeAudioInput>(script);
  auto env = env_for(input);
  env.timings.receive_wait = 500ms;  // the production wait: the capture must end within one of them
  ASSERT_TRUE(start_mic_capture(env, record));
  ASSERT_TRUE(input->wait_running(5s));
  ASSERT_TRUE(parked());
  if (auto lock = record->lock()) (*lock)->active = false;
  clock->advance(500ms);
  ASSERT_TRUE(wait_until([&] { return ended(); })) << "the end of the wait under way ends the capture";
  EXPECT_EQ(clock->waiting(), 0u) << "it did not wait again";
  EXPECT_EQ(ended_at_release.load(), 0) << "the stream is released before the end is marked";
  EXPECT_EQ(input->streams_released(), 1u);
  EXPECT_EQ(logs->count("INFO", kEndLine), 1u);
  EXPECT_FALSE(snapshot().audio_capture_failed);
  EXPECT_TRUE(recorded->events().empty());
}

// A stop waits for the capture: once it returns, the capture has let the device, the bus and the
// record go, so nothing it used can be freed under it at exit. The receive wait is an hour, so a
// stop that did not wake the capture would never return; each way is run many times in a row on one
// record (the sanitizers watch for a capture outliving what it uses).
TEST_F(MicCaptureTest, StoppingWaitsForTheCaptureToEnd) {
  struct Way {
    const char* name;
    std::function<void()> stop;
  };
  const Way ways[] = {
      {"join", [this] { join_mic_capture(*record); }},
      {"session stop then join",
       [this] {
         if (auto lock = record->lock()) (*lock)->reset_for_stop();
         join_mic_capture(*record);
       }},
      {"next start", [this] {
         // A new capture on the record opens the device once the one before it has ended.
         auto next = std::make_shared<FakeAudioInput>(manual_script());
         auto env = env_for(next);
         env.timings.receive_wait = 1h;
         ASSERT_TRUE(start_mic_capture(std::move(env), record));
         ASSERT_TRUE(next->wait_running(5s));
         EXPECT_EQ(input_in_use.use_count(), 2) << "the earlier capture is gone: only the test holds its input";
         join_mic_capture(*record);
         EXPECT_EQ(next.use_count(), 1);
       }},
  };
  std::size_t rounds = 0;
  for (const auto& way : ways) {
    for (int round = 0; round < 10; ++round, ++rounds) {
      make_listen_record();
      auto input = std::make_shared<FakeAudioInput>(manual_script());
      input_in_use = input;
      auto env = env_for(input);
      env.timings.receive_wait = 1h;
      ASSERT_TRUE(start_mic_capture(std::move(env), record)) << way.name;
      ASSERT_TRUE(input->wait_running(5s)) << way.name;
      input->deliver(kBuffersPerChunk);
      way.stop();
      EXPECT_FALSE(snapshot().mic_capture) << way.name;
      EXPECT_TRUE(ended()) << way.name << ": the loop ended before the stop returned";
      EXPECT_EQ(input.use_count(), 2) << way.name << ": only the test holds the input";
      EXPECT_EQ(events.use_count(), 1) << way.name << ": only the test holds the bus";
      EXPECT_FALSE(snapshot().audio_capture_failed) << way.name << ": a stop is no failure";
      input_in_use.reset();
      if (auto lock = record->lock()) (*lock)->capture_ended = false;
    }
  }
  EXPECT_EQ(logs->count("INFO", kEndLine), rounds + 10) << "every capture, the next starts' ones too, ran to its end";
}

// A capture that ends on its own after everyone else let its record go drops the last reference to
// the record, and with it its own handle, which must not wait for the very capture releasing it: the
// capture ends and lets everything go, and a next start finds nothing of it left.
TEST_F(MicCaptureTest, ACaptureThatReleasesItsOwnHandleEndsWithoutWaitingForItself) {
  make_listen_record();
  auto input = std::make_shared<FakeAudioInput>(manual_script());
  start(input);
  std::weak_ptr<RealtimeState> first = record;
  record = std::make_shared<RealtimeState>();  // from now on the capture holds its record alone
  ASSERT_TRUE(input->raise_error("unplugged"));
  clock->advance(kReceiveWait);
  ASSERT_TRUE(wait_until([&] { return first.expired(); })) << "the capture ended and let its record go";
  make_listen_record();
  auto next = std::make_shared<FakeAudioInput>(manual_script());
  start(next);
  EXPECT_EQ(input.use_count(), 1) << "the first capture has ended: only the test holds its input";
  EXPECT_EQ(logs->count("INFO", kEndLine), 1u);
}

TEST_F(MicCaptureTest, StalledConsumerLosesTheNinthChunkWithoutBlockingTheDevice) {
  // A sink that holds the capture inside the first level event.
  struct StallingSink final : shell::EventSink {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<bool> first{true};
    void deliver(const shell::Event&) noexcept override {
      if (first.exchange(false)) {
        entered.set_value();
        release.wait();
      }
    }
  };
  std::promise<void> release;
  auto stall = std::make_shared<StallingSink>();
  stall->release = release.get_future().share();
  events->add_sink(stall);

  make_listen_record();
  auto input = std::make_shared<FakeAudioInput>(manual_script());
  start(input);
  input->deliver(kBuffersPerChunk);
  ASSERT_EQ(stall->entered.get_future().wait_for(5s), std::future_status::ready);

  // Ten more chunks while the consumer is stuck: eight fit in the queue, the rest are dropped, and
  // the device's callback returns every time.
  auto delivering = std::async(std::launch::async, [&] { return input->deliver(10 * kBuffersPerChunk); });
  ASSERT_EQ(delivering.wait_for(5s), std::future_status::ready) << "the data callback waited";
  EXPECT_EQ(delivering.get(), 10 * kBuffersPerChunk);
  release.set_value();
  EXPECT_EQ(wait_writer(9).size(), 9u);
  ASSERT_TRUE(parked());
  EXPECT_TRUE(drain().empty()) << "chunks 10 and 11 were dropped";
  EXPECT_EQ(logs->lines().size(), 0u) << "dropping logs nothing";
}

TEST_F(MicCaptureTest, StopThenQuickRestartNeverFeedsTheNewSessionFromTheOldCapture) {
  make_listen_record();
  auto old_input = std::make_shared<FakeAudioInput>(manual_script());
  auto old_env = env_for(old_input);
  old_env.timings.receive_wait = 10s;  // the old capture sees nothing but its next chunk
  ASSERT_TRUE(start_mic_capture(old_env, record));
  ASSERT_TRUE(old_input->wait_running(5s));

  // Stop, then a new session on the same record before the old capture noticed.
  if (auto lock = record->lock()) (*lock)->reset_for_stop();
  auto old_writer = std::move(writer);
  make_listen_record();
  auto new_input = std::make_shared<FakeAudioInput>(manual_script(FakeAudioScript::Source::silence));
  start(new_input);

  // A chunk reaches the old device while the new session is active.
  old_input->deliver(kBuffersPerChunk);
  ASSERT_TRUE(old_input->wait_released(5s)) << "the old capture let its device go";
  ASSERT_TRUE(parked()) << "only the new capture waits";
  EXPECT_TRUE(drain().empty()) << "nothing from the old capture";
  auto r = snapshot();
  EXPECT_FALSE(r.audio_capture_failed);
  EXPECT_FALSE(r.capture_ended) << "the new capture still runs";
  EXPECT_TRUE(recorded->events().empty());

  new_input->deliver(kBuffersPerChunk);
  auto sent = wait_writer(1);
  ASSERT_EQ(sent.size(), 1u);
  auto samples = decode_append(sent[0]);
  EXPECT_EQ(chunk_level(samples), 0.0) << "the new device's silence, not the old one's tone";
}

TEST_F(MicCaptureTest, OldCaptureFailureDoesNotFailTheNewSession) {
  make_listen_record();
  auto script = manual_script();
  script.build_error = "pas de flux";
  std::optional<WsReceiver> old_writer;
  // While the old capture opens its device, the session stops and a new one starts on the record.
  script.on_build = [&] {
    if (auto lock = record->lock()) (*lock)->reset_for_stop();
    old_writer = std::move(writer);
    make_listen_record();
    ASSERT_TRUE(begin_capture(*record));
  };
  auto input = std::make_shared<FakeAudioInput>(script);
  ASSERT_TRUE(start_mic_capture(env_for(input), record));
  // The old capture is still the record's: joining it waits for its end.
  join_mic_capture(*record);
  EXPECT_EQ(logs->count("ERROR", "audio-input: échec de création du flux micro: pas de flux"), 1u);
  auto r = snapshot();
  EXPECT_FALSE(r.audio_capture_failed);
  EXPECT_FALSE(r.capture_ended) << "the old capture's end is not the new capture's";
  EXPECT_TRUE(recorded->named("realtime:mic-capture-failed").empty());
  EXPECT_TRUE(drain().empty()) << "no close request for the new session";
  if (auto lock = record->lock()) (*lock)->capture_ended = true;  // no capture of its own to wait for
}

TEST(MicCaptureOnTheApplication, UsesTheRegisteredInputAndTheApplicationsEvents) {
  log::set_console(log::Console::none);
  auto script = FakeAudioScript{};
  script.pacing = FakeAudioScript::Pacing::manual;
  auto input = std::make_shared<FakeAudioInput>(script);
  test::TestAppOptions options;
  options.platform = [input](platform::Platform& p, shell::Application&) { p.audio_input = input; };
  test::TestApp t(options);

  auto record = std::make_shared<RealtimeState>();
  auto [tx, rx] = ws_channel();
  {
    auto lock = record->lock();
    (*lock)->active = true;
    (*lock)->writer = tx;
  }
  ASSERT_TRUE(start_mic_capture(t.app(), record));
  ASSERT_TRUE(input->wait_running(5s));
  input->deliver(kBuffersPerChunk);
  std::optional<WsMessage> sent;
  ASSERT_TRUE(wait_until([&] { return (sent = rx.try_recv()).has_value(); }));
  ASSERT_TRUE(wait_until([&] { return !t.events().named("realtime:mic-level").empty(); }));
  EXPECT_EQ(t.events().named("realtime:mic-level").size(), 1u);
  { (*record->lock())->active = false; }
  // On the application's clock, which moves by itself here: the capture ends after its wait.
  EXPECT_TRUE(wait_until([&] { return (*record->lock())->capture_ended; }));
}

// The exit path waits for the listen session's capture: nothing of the application is destroyed
// while the capture still runs on it.
TEST(MicCaptureOnTheApplication, ExitWaitsForTheSessionsCapture) {
  log::set_console(log::Console::none);
  auto script = FakeAudioScript{};
  script.pacing = FakeAudioScript::Pacing::manual;
  auto input = std::make_shared<FakeAudioInput>(script);
  test::TestAppOptions options;
  options.platform = [input](platform::Platform& p, shell::Application&) { p.audio_input = input; };
  test::TestApp t(options);
  auto session = t.app().state().get<RealtimeState>();
  ASSERT_TRUE(session);
  const auto held_before = input.use_count();
  auto [tx, rx] = ws_channel();
  {
    auto lock = session->lock();
    (*lock)->active = true;
    (*lock)->writer = tx;
  }
  ASSERT_TRUE(start_mic_capture(t.app(), session));
  ASSERT_TRUE(input->wait_running(5s));
  join_mic_captures(t.app());
  auto lock = session->lock();
  EXPECT_TRUE((*lock)->capture_ended);
  EXPECT_FALSE((*lock)->mic_capture);
  EXPECT_EQ(input.use_count(), held_before) << "the capture let the input go";
}

TEST(MicCaptureOnTheApplication, WithoutAnAudioInputThereIsNoDevice) {
  test::TestApp t;  // its default services register no audio input
  auto record = std::make_shared<RealtimeState>();
  auto started = start_mic_capture(t.app(), record);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Aucun périphérique d'entrée audio disponible");
}

}  // namespace
}  // namespace vrix::realtime
