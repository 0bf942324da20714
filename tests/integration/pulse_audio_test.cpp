// The PulseAudio backend against a real server: the one named by PULSE_SERVER (the test scripts start
// a private one with a null source), or else a private server this test starts itself. Skipped, with
// the reason, when neither is possible.
#include "audio/pulse_audio_input.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/async/runtime.hpp"
#include "base/log.hpp"
#include "realtime/mic_capture.hpp"
#include "realtime/mic_chunker.hpp"
#include "shell/event_bus.hpp"
#include "wait.hpp"

// POSIX leaves this declaration to the program. It is handed to `posix_spawnp` so that the child
// sees the variables set just before.
extern char** environ;

namespace vrix::platform::audio {
namespace {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  return ::vrix::test::wait_until(done, limit, 5ms);
}

// Returns standard output without trailing line breaks and spaces. The exit status is not looked
// at: callers treat an empty result as "not found" or "failed", which also covers a `popen` that
// fails.
std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A PulseAudio server of the test's own, in a temporary directory, with a null source as default.
class PrivatePulse {
 public:
  // Returns null and fills `why_not` on failure. From the moment `p` exists, each early return
  // runs the destructor, which undoes just as much as `pid_` and `dir_` say was done.
  static std::unique_ptr<PrivatePulse> start(std::string& why_not) {
    if (run_command("command -v pulseaudio").empty()) {
      why_not = "pulseaudio is not installed (scripts/install-deps installs it)";
      return nullptr;
    }
    auto p = std::unique_ptr<PrivatePulse>(new PrivatePulse);
    // A writable array, because `mkdtemp` replaces the X characters in place.
    char pattern[] = "/tmp/vrix-pulse-XXXXXX";
    if (!mkdtemp(pattern)) {
      why_not = "cannot create a temporary directory";
      return nullptr;
    }
    p->dir_ = pattern;
    std::string socket = p->dir_ + "/native";
    // Both variables must be set before the spawn, since the child inherits them. They also stay
    // set in this process, where the client side finds the server through PULSE_SERVER.
    setenv("PULSE_RUNTIME_PATH", p->dir_.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    std::string protocol = "module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
    // `-n` skips the default startup script, so only the two modules given with `-L` are loaded.
    // Without `--daemonize=no` the server would fork away and `pid_` would no longer name it;
    // `--exit-idle-time=-1` keeps it running while no client is connected, as between two tests.
    const char* argv[] = {"pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disable-shm=true",
                          "-n", "-L", protocol.c_str(), "-L", "module-null-source source_name=vrix_null_source",
                          "--log-target=file:/dev/null", nullptr};
    if (posix_spawnp(&p->pid_, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      why_not = "cannot start pulseaudio";
      return nullptr;
    }
    struct stat st{};
    // A successful spawn only means that the process exists. The socket file appears once the
    // protocol module has loaded, so it serves as the sign that clients can connect.
    if (!wait_until([&] { return stat(socket.c_str(), &st) == 0; }, 10s)) {
      why_not = "the private pulseaudio did not come up";
      return nullptr;
    }
    return p;
  }
  ~PrivatePulse() {
    // The guard matters because `kill` with a pid of -1, the initial value, would signal every
    // process this user may signal. Waiting afterwards reaps the child and makes sure it is gone
    // before its directory is removed.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

 private:
  PrivatePulse() = default;
  pid_t pid_ = -1;
  std::string dir_;
};

class PulseAudioTest : public ::testing::Test {
 protected:
  // Runs once for the suite and leaves its verdict in `skip_reason_`, which `SetUp` turns into a
  // skip of each test. A server named from outside is used as it is, and no private one is
  // started.
  static void SetUpTestSuite() {
    log::set_console(log::Console::none);
    if (!std::getenv("PULSE_SERVER")) private_ = PrivatePulse::start(skip_reason_).release();
    // The first condition also guards the text below: if the private start failed early,
    // PULSE_SERVER may be unset, and `getenv` would give a null pointer to append.
    if (skip_reason_.empty() && !PulseAudioInput(2s).default_input_device())
      skip_reason_ = std::string("no PulseAudio server reachable at ") + std::getenv("PULSE_SERVER");
  }
  static void TearDownTestSuite() {
    delete private_;
    private_ = nullptr;
  }
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << "skipped: " << skip_reason_;
  }

  static inline PrivatePulse* private_ = nullptr;
  static inline std::string skip_reason_;
};

// Counts what a stream delivers.
struct Received {
  // Guards the counters, which a stream's callbacks change while the test thread polls them.
  // `channels` is set before the stream is built.
  std::mutex mutex;
  std::size_t samples = 0;
  std::size_t buffers = 0;
  bool aligned = true;
  bool in_range = true;
  std::vector<std::string> errors;
  std::uint16_t channels = 1;

  // The callbacks keep a pointer to this object, so it must outlive the stream. The tests get this
  // by declaring the `Received` before the stream.
  DataCallback data() {
    return [this](std::span<const float> b) {
      std::lock_guard l(mutex);
      samples += b.size();
      ++buffers;
      // Samples are interleaved, so with 2 channels a buffer of 481 samples would have split a
      // frame.
      if (b.size() % channels != 0) aligned = false;
      // The comparison is negated on purpose: NaN fails `<= 1.0f` and so counts as out of range,
      // which a plain `> 1.0f` would miss.
      for (float x : b)
        if (!(std::fabs(x) <= 1.0f)) in_range = false;
    };
  }
  ErrorCallback error() {
    return [this](const std::string& e) {
      std::lock_guard l(mutex);
      errors.push_back(e);
    };
  }
  std::size_t count() {
    std::lock_guard l(mutex);
    return samples;
  }
  std::size_t error_count() {
    std::lock_guard l(mutex);
    return errors.size();
  }
};

TEST_F(PulseAudioTest, DefaultSourceDeliversFloatFramesUntilReleased) {
  PulseAudioInput input;
  auto device = input.default_input_device();
  ASSERT_TRUE(device) << device.error();
  auto config = input.default_input_config(*device);
  ASSERT_TRUE(config) << config.error();
  EXPECT_GT(config->sample_rate, 0u);
  EXPECT_GT(config->channels, 0u);
  EXPECT_EQ(config->format, SampleFormat::f32);

  Received got;
  got.channels = config->channels;
  // Tied to the callbacks, to see when the stream lets them go.
  auto tie = std::make_shared<int>(0);
  // After `tie.reset()` only the callback's own copy keeps the integer alive, so this pointer
  // expires exactly when the stream has destroyed its callback.
  std::weak_ptr<int> callbacks = tie;
  auto stream = input.build_input_stream(
      *device, config->sample_rate, config->channels, [tie, on_data = got.data()](std::span<const float> b) { on_data(b); },
      got.error());
  tie.reset();
  ASSERT_TRUE(stream) << stream.error();
  // A tenth of a second of frames.
  std::size_t wanted = config->sample_rate / 10 * config->channels;
  {
    // A started stream on the same source: once it has had its frames, the unstarted one would
    // have had them too if it let anything through.
    Received witness;
    witness.channels = config->channels;
    auto started = input.build_input_stream(*device, config->sample_rate, config->channels, witness.data(), witness.error());
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE((*started)->start());
    // At 48,000 Hz in stereo, `wanted` is 48000 / 10 * 2 = 9600 samples.
    ASSERT_TRUE(wait_until([&] { return witness.count() >= wanted; })) << witness.count() << " samples";
  }
  EXPECT_EQ(got.count(), 0u) << "nothing arrives before the start";
  ASSERT_TRUE((*stream)->start());
  ASSERT_TRUE(wait_until([&] { return got.count() >= wanted; })) << got.count() << " samples";
  // Releases the stream while the test is still running. The fields of `got` are read without the
  // mutex from here on, which relies on no callback running after the release.
  stream->reset();
  EXPECT_TRUE(callbacks.expired()) << "the callbacks went with the stream: none can run after the release";
  EXPECT_TRUE(got.aligned) << "whole frames only";
  EXPECT_TRUE(got.in_range);
  EXPECT_EQ(got.error_count(), 0u);
  EXPECT_GT(got.buffers, 5u) << "delivered in small buffers, not all at once";
}

TEST_F(PulseAudioTest, LostSourceIsReportedThroughTheErrorCallback) {
  if (run_command("command -v pactl").empty()) GTEST_SKIP() << "skipped: pactl is not installed (pulseaudio-utils)";
  // The process id keeps the name unique when several runs share one server.
  std::string name = "vrix_test_source_" + std::to_string(getpid());
  // On success pactl prints the index of the new module, which is what unloading it needs later.
  // Rate and channels are set explicitly so that the config read back can be checked against known
  // values.
  std::string module = run_command("pactl load-module module-null-source source_name=" + name + " rate=16000 channels=1");
  ASSERT_FALSE(module.empty()) << "pactl could not load a null source";

  PulseAudioInput input;
  auto config = input.default_input_config(InputDevice{name});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->sample_rate, 16000u);
  EXPECT_EQ(config->channels, 1u);
  Received got;
  auto stream = input.build_input_stream(InputDevice{name}, 16000, 1, got.data(), got.error());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start());
  // 1600 samples are a tenth of a second at 16,000 Hz mono, enough to know the stream is really
  // running before its source is taken away.
  ASSERT_TRUE(wait_until([&] { return got.count() > 1600; }));
  run_command("pactl unload-module " + module);
  ASSERT_TRUE(wait_until([&] { return got.error_count() > 0; })) << "the stream error after the source went";
  stream->reset();
  // Counted after the release, when no further report can arrive, so a repeated error would show.
  EXPECT_EQ(got.error_count(), 1u) << "reported once";
}

TEST_F(PulseAudioTest, UnknownSourceCannotBeBuilt) {
  PulseAudioInput input;
  EXPECT_FALSE(input.default_input_config(InputDevice{"vrix_no_such_source"}));
  Received got;
  // Rate and channel count are ordinary values, so the unknown name is what makes the build fail.
  auto stream = input.build_input_stream(InputDevice{"vrix_no_such_source"}, 48000, 2, got.data(), got.error());
  EXPECT_FALSE(stream);
}

TEST_F(PulseAudioTest, MicrophoneCaptureAppendsChunksFromTheDefaultSource) {
  auto input = std::make_shared<PulseAudioInput>();
  auto device = input->default_input_device();
  ASSERT_TRUE(device);
  auto config = input->default_input_config(*device);
  ASSERT_TRUE(config);

  // Declared before `env`, which borrows its executor and blocking pool, so it is destroyed after
  // it.
  async::Runtime runtime(2, 1);
  realtime::MicCaptureEnv env;
  env.input = input;
  env.events = std::make_shared<shell::EventBus>();
  env.executor = runtime.executor();
  env.blocking_pool = &runtime.blocking_pool();
  auto levels = std::make_shared<shell::RecordingEventSink>();
  env.events->add_sink(levels);
  auto record = std::make_shared<realtime::RealtimeState>();
  auto [tx, rx] = realtime::ws_channel();
  {
    // The capture needs an active session and a writer to append to. The block ends the lock
    // before `start_mic_capture` gets the same record.
    auto lock = record->lock();
    (*lock)->active = true;
    (*lock)->writer = tx;
  }
  ASSERT_TRUE(realtime::start_mic_capture(env, record));
  std::optional<realtime::WsMessage> first;
  // The assignment sits inside the predicate, so polling stops with the very first message kept in
  // `first`.
  ASSERT_TRUE(wait_until([&] { return (first = rx.try_recv()).has_value(); })) << "one chunk within 10 s";
  EXPECT_EQ(first->text.rfind(R"({"audio":")", 0), 0u);
  // 2 bytes per sample in base64 (4 characters per 3 bytes, padded).
  std::size_t bytes = realtime::chunk_length(config->sample_rate) * 2;
  // Adding 2 before dividing rounds up to whole groups of three. For example, 1600 samples are
  // 3200 bytes, giving 3202 / 3 = 1067 groups and 4268 characters.
  std::size_t encoded = (bytes + 2) / 3 * 4;
  EXPECT_EQ(first->text.size(), encoded + std::string(R"({"audio":"","type":"input_audio_buffer.append"})").size());
  EXPECT_FALSE(levels->named("realtime:mic-level").empty());

  { (*record->lock())->active = false; }
  // Clearing `active` is the stop signal; the capture notices it by itself and then sets
  // `capture_ended`. A stop on request must not be marked as a failure, and the join comes last,
  // once the end has been seen.
  ASSERT_TRUE(wait_until([&] { return (*record->lock())->capture_ended; }, 5s));
  EXPECT_FALSE((*record->lock())->audio_capture_failed);
  realtime::join_mic_capture(*record);
}

// A plain test outside the fixture: it needs no server, so it also runs where the others are
// skipped.
TEST(PulseAudioWithoutServer, NoServerMeansNoInputDevice) {
  // Copied into a string because `setenv` may invalidate what `getenv` returned. An empty copy
  // stands for "was not set".
  std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/vrix/native", 1);
  realtime::MicCaptureEnv env;
  env.input = std::make_shared<PulseAudioInput>(1s);
  env.events = std::make_shared<shell::EventBus>();
  auto record = std::make_shared<realtime::RealtimeState>();
  auto started = realtime::start_mic_capture(env, record);
  // The environment is restored before the assertions, since a failing `ASSERT_FALSE` returns at
  // once and would leave later tests pointed at the nonexistent socket.
  if (saved.empty())
    unsetenv("PULSE_SERVER");
  else
    setenv("PULSE_SERVER", saved.c_str(), 1);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Aucun périphérique d'entrée audio disponible");
}

}  // namespace
}  // namespace vrix::platform::audio
