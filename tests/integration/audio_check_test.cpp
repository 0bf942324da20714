// The audio check driven as the pages drive it: the three commands through the real dispatcher, with
// the fake capture executable as "system" and the scripted audio input as "mic".
#include "realtime/audio_check/audio_check.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "audio/fake_audio_input.hpp"
#include "capture_record.hpp"
#include "fake_capture_dir.hpp"
#include "opener/url_opener.hpp"
#include "process/process_spawner.hpp"
#include "sound_server.hpp"
#include "test_app.hpp"

namespace vrix::realtime {
namespace {

using namespace std::chrono_literals;
using platform::audio::FakeAudioInput;
using platform::audio::FakeAudioScript;
using test::answer_error;
using test::answer_value;
using test::FakeCaptureDir;
using test::wait_until;

AudioCheckTimings fast_timings() {
  AudioCheckTimings t;
  t.mic.receive_wait = 5ms;
  return t;
}

FakeAudioScript mic_tone() {
  FakeAudioScript s;
  s.source = FakeAudioScript::Source::tone;
  s.pacing = FakeAudioScript::Pacing::real_time;
  return s;
}

// The resource folder the next CheckApp starts with; none: the build's own.
std::optional<std::string> resources_in_use;
void use_resources(const FakeCaptureDir& dir) { resources_in_use = dir.root().string(); }

// The application with the check's state and the listen session's record registered by a setup step
// of the test's own, the fake microphone as audio input, and the resource folder in use.
struct CheckApp {
  explicit CheckApp(AudioCheckTimings timings = fast_timings(), std::shared_ptr<const Clock> clock = Clock::system(),
                    FakeAudioScript mic_script = mic_tone())
      : checks(std::make_shared<AudioCheckState>(timings, std::move(clock))),
        mic(std::make_shared<FakeAudioInput>(std::move(mic_script))),
        app(test::TestAppOptions{
            .platform =
                [m = mic, sp = spawner](platform::Platform& p, shell::Application&) {
                  p.audio_input = m;
                  p.spawner = sp;
                },
            .setup =
                [c = checks, s = session](shell::Application& a) -> Result<void> {
                  a.state().manage(c);
                  a.state().manage(s);
                  return {};
                },
            .environment = [](Config& c) { c.resource_dir = resources_in_use; }}) {}

  shell::CommandAnswer start(const std::string& id, const std::string& source) {
    return app.invoke("start_audio_check", json::write(json::Value{{"id", id}, {"source", source}}));
  }
  shell::CommandAnswer stop(const std::string& id) {
    return app.invoke("stop_audio_check", json::write(json::Value{{"id", id}}));
  }
  shell::CommandAnswer status(const std::string& id) {
    return app.invoke("audio_check_status", json::write(json::Value{{"id", id}}));
  }
  json::Value status_of(const std::string& id) { return answer_value(status(id)); }

  std::shared_ptr<AudioCheckState> checks;
  std::shared_ptr<RealtimeState> session = std::make_shared<RealtimeState>();
  std::shared_ptr<FakeAudioInput> mic;
  std::shared_ptr<platform::RecordingProcessSpawner> spawner = std::make_shared<platform::RecordingProcessSpawner>();
  test::TestApp app;
};

json::Value status_value(bool active, bool received, bool detected, double level, bool failed) {
  return json::Value{{"active", active}, {"received", received}, {"detected", detected}, {"level", level}, {"failed", failed}};
}

class AudioCheckTest : public ::testing::Test {
 protected:
  void TearDown() override { resources_in_use.reset(); }
};

TEST_F(AudioCheckTest, SystemCheckStartsSilentThenHearsTheTone) {
  FakeCaptureDir dir({"--tone", "440", "--delay-ms", "400"});
  use_resources(dir);
  CheckApp t;
  ASSERT_EQ(t.start("a", "system").value.text, "null");
  auto first = t.status("a");
  EXPECT_EQ(first.value.text, R"({"active":true,"received":false,"detected":false,"level":0.0,"failed":false})");
  pid_t pid = dir.pid();
  EXPECT_EQ(dir.received_argv(), (std::vector<std::string>{"--sample-rate", "24000"}));

  ASSERT_TRUE(wait_until([&] { return t.status_of("a")["detected"] == true; }));
  auto s = t.status_of("a");
  EXPECT_EQ(s["active"], true);
  EXPECT_EQ(s["received"], true);
  EXPECT_GT(s["level"].get<double>(), 0.2);
  EXPECT_EQ(s["failed"], false);
  EXPECT_TRUE(t.app.events().events().empty()) << "a check emits no capture event";

  EXPECT_EQ(t.stop("a").value.text, "null");
  EXPECT_TRUE(FakeCaptureDir::gone(pid)) << "the capture executable is killed and reaped by the stop";
  EXPECT_EQ(t.status_of("a"), status_value(false, true, true, 0, false));
  EXPECT_EQ(t.stop("a").value.text, "null");
}

TEST_F(AudioCheckTest, LevelFallsToZeroWhenNoChunkCameForTheWindow) {
  // All the audio in one write of less than a pipe's atomic size: it is read whole, so the first
  // chunk received is the last one.
  FakeCaptureDir dir({"--tone", "440", "--chunk-bytes", "4000", "--max-bytes", "4000"});
  use_resources(dir);
  auto clock = std::make_shared<ManualClock>();
  CheckApp t(fast_timings(), clock);
  ASSERT_EQ(t.start("a", "system").value.text, "null");
  ASSERT_TRUE(wait_until([&] { return t.status_of("a")["received"] == true; }));
  double level = t.status_of("a")["level"].get<double>();
  EXPECT_GT(level, 0.2);
  clock->advance(700ms);
  EXPECT_EQ(t.status_of("a")["level"].get<double>(), level);
  clock->advance(100ms);
  EXPECT_EQ(t.status_of("a"), status_value(true, true, true, 0, false));
  EXPECT_EQ(t.stop("a").value.text, "null");
}

// The lifetime runs on the check's clock: moved by hand, it ends exactly at 15 s.
TEST_F(AudioCheckTest, CheckFinishesByItselfAfterItsTimeout) {
  FakeCaptureDir dir({"--tone", "440"});
  use_resources(dir);
  auto clock = std::make_shared<ManualClock>();
  CheckApp t(fast_timings(), clock);
  ASSERT_EQ(t.start("a", "system").value.text, "null");
  pid_t pid = dir.pid();
  ASSERT_TRUE(wait_until([&] { return t.status_of("a")["received"] == true; }));
  clock->advance(14'999ms);
  EXPECT_EQ(t.status_of("a")["active"], true);
  clock->advance(1ms);
  ASSERT_TRUE(wait_until([&] { return t.status_of("a")["active"] == false; }));
  EXPECT_EQ(t.status_of("a"), status_value(false, true, true, 0, false));
  EXPECT_TRUE(wait_until([&] { return FakeCaptureDir::gone(pid); }));
}

// The timeout finishes the record it was started with, never the check registered at that moment.
TEST_F(AudioCheckTest, AnEarlierChecksTimeoutLeavesTheLaterCheckRunning) {
  FakeCaptureDir dir({"--tone", "440"});
  use_resources(dir);
  auto timings = fast_timings();
  timings.timeout = 1000ms;
  auto clock = std::make_shared<ManualClock>();
  CheckApp t(timings, clock);
  ASSERT_EQ(t.start("a", "system").value.text, "null");
  std::weak_ptr<RealtimeState> first_record = (**t.checks->current_check.lock())->record;
  clock->advance(600ms);
  ASSERT_EQ(t.start("b", "system").value.text, "null");
  clock->advance(700ms);  // a's timeout is due, b's is 300 ms away
  // The replaced check's record is let go by its timeout task last, once that task has run.
  ASSERT_TRUE(wait_until([&] { return first_record.expired(); })) << "the first check's timeout did not run";
  EXPECT_EQ(t.status_of("b")["active"], true);
  EXPECT_EQ(t.status_of("b")["failed"], false);
  clock->advance(300ms);
  EXPECT_TRUE(wait_until([&] { return t.status_of("b")["active"] == false; })) << "b's own timeout";
  EXPECT_EQ(t.stop("b").value.text, "null");
}

TEST_F(AudioCheckTest, ASecondCheckFinishesAndReplacesTheFirst) {
  FakeCaptureDir dir({"--tone", "440"});
  use_resources(dir);
  CheckApp t;
  ASSERT_EQ(t.start("a", "system").value.text, "null");
  pid_t first = dir.pid();
  std::filesystem::remove(dir.pid_file());
  ASSERT_EQ(t.start("b", "system").value.text, "null");
  EXPECT_TRUE(FakeCaptureDir::gone(first)) << "the first check's executable was stopped before the second started";
  EXPECT_EQ(answer_error(t.status("a")), "audio_check_replaced");
  EXPECT_EQ(t.stop("a").value.text, "null");
  ASSERT_TRUE(wait_until([&] { return t.status_of("b")["received"] == true; }));
  EXPECT_EQ(t.status_of("b")["active"], true);
  EXPECT_EQ(t.stop("b").value.text, "null");
}

TEST_F(AudioCheckTest, RefusedStarts) {
  FakeCaptureDir dir({"--tone", "440"});
  use_resources(dir);
  CheckApp t;
  for (const char* source : {"System", "", "speaker"}) EXPECT_EQ(answer_error(t.start("x", source)), "invalid_audio_source");
  EXPECT_EQ(answer_error(t.status("x")), "audio_check_not_found");

  ASSERT_EQ(t.start("a", "system").value.text, "null");
  (*t.session->lock())->active = true;
  EXPECT_EQ(answer_error(t.start("b", "system")), "session_already_active");
  EXPECT_EQ(t.status_of("a")["active"], true) << "the registered check is left as it was";
  (*t.session->lock())->active = false;
  EXPECT_EQ(t.stop("a").value.text, "null");
}

TEST_F(AudioCheckTest, MissingExecutableFailsTheCheckWithTheSpawnText) {
  FakeCaptureDir dir({}, /*install=*/false);
  use_resources(dir);
  auto timings = fast_timings();
  timings.stop_look_interval = 1h;  // a stop that waited for even one look would not answer
  CheckApp t(timings);
  EXPECT_EQ(answer_error(t.start("a", "system")),
            "Échec du lancement d'audiotee (" + dir.executable().string() + "): No such file or directory");
  EXPECT_EQ(t.status_of("a"), status_value(false, false, false, 0, true));
  EXPECT_EQ(t.stop("a").value.text, "null") << "the capture that never started counts as ended";
}

TEST_F(AudioCheckTest, TheCaptureExecutableIsStartedByThePlatformsSpawner) {
  FakeCaptureDir dir({"--tone", "440"});
  use_resources(dir);
  CheckApp t;
  t.spawner->fail_with("Resource temporarily unavailable");
  EXPECT_EQ(answer_error(t.start("a", "system")),
            "Échec du lancement d'audiotee (" + dir.executable().string() + "): Resource temporarily unavailable");
  EXPECT_EQ(t.status_of("a"), status_value(false, false, false, 0, true));
  ASSERT_EQ(t.spawner->requests().size(), 1u);
  EXPECT_EQ(t.spawner->requests()[0].program, dir.executable().string());
  EXPECT_TRUE(dir.received_argv().empty()) << "nothing ran";
  EXPECT_EQ(t.stop("a").value.text, "null");
}

TEST_F(AudioCheckTest, ExecutableEndingDuringTheCheckFailsIt) {
  FakeCaptureDir dir({"--tone", "440", "--exit-after-ms", "200"});
  use_resources(dir);
  CheckApp t;
  ASSERT_EQ(t.start("a", "system").value.text, "null");
  ASSERT_TRUE(wait_until([&] { return t.status_of("a")["failed"] == true; }));
  auto s = t.status_of("a");
  EXPECT_EQ(s["active"], false);
  EXPECT_EQ(s["received"], true);
  EXPECT_EQ(t.stop("a").value.text, "null");
  EXPECT_TRUE(t.app.events().events().empty());
}

TEST_F(AudioCheckTest, MicrophoneCheckHearsTheDeviceAndLetsItGo) {
  CheckApp t;
  ASSERT_EQ(t.start("m", "mic").value.text, "null");
  ASSERT_TRUE(wait_until([&] { return t.status_of("m")["detected"] == true; }));
  EXPECT_EQ(t.stop("m").value.text, "null");
  EXPECT_FALSE(t.mic->running()) << "the stop returns once the microphone is released";
  EXPECT_EQ(t.status_of("m"), status_value(false, true, true, 0, false));
}

// A capture loop that does not end: the stop gives up after its looks and says so. The loop is held
// until the stop has answered, so the answer cannot depend on how fast the machine is.
TEST_F(AudioCheckTest, StuckMicrophoneMakesTheStopPending) {
  auto script = mic_tone();
  auto release_may_finish = std::make_shared<std::promise<void>>();
  auto released = release_may_finish->get_future().share();
  script.on_release = [released] { released.wait_for(60s); };
  auto timings = fast_timings();
  timings.stop_looks = 10;
  timings.stop_look_interval = 20ms;
  CheckApp t(timings, Clock::system(), script);
  ASSERT_EQ(t.start("m", "mic").value.text, "null");
  ASSERT_TRUE(t.mic->wait_running(5s));
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(answer_error(t.stop("m")), "audio_check_stop_pending");
  EXPECT_GE(std::chrono::steady_clock::now() - before, timings.stop_looks * timings.stop_look_interval)
      << "the stop gives up only after all its looks";
  release_may_finish->set_value();
  EXPECT_TRUE(t.mic->wait_released(5s));
  ASSERT_TRUE(wait_until([&] { return t.stop("m").ok; }));
}

// The whole road with our own audiotee from the build's resource directory and the private sound
// server: a tone played on the default output is detected by a system check.
TEST_F(AudioCheckTest, SystemCheckWithOurAudioteeHearsWhatIsPlayed) {
  if (!test::sound_server_available()) GTEST_SKIP() << test::kNoSoundServer;
  resources_in_use.reset();
  CheckApp t;
  ASSERT_EQ(t.start("real", "system").value.text, "null");
  ASSERT_TRUE(wait_until([&] { return t.status_of("real")["received"] == true; }, 8s)) << "audiotee gave no audio";
  test::TonePlayer tone(1000, 2);
  ASSERT_TRUE(tone.playing()) << "sox or paplay could not play the tone";
  EXPECT_TRUE(wait_until([&] { return t.status_of("real")["detected"] == true; }, 8s));
  EXPECT_EQ(t.stop("real").value.text, "null");
  EXPECT_EQ(t.status_of("real")["failed"], false);
}

}  // namespace
}  // namespace vrix::realtime
