#pragma once
// System-audio capture: the capture executable "native-bin/audiotee" of the resource directory runs as
// a child process writing raw 24 kHz mono 16-bit samples to its standard output. A reader task turns
// every read into a level event and an audio append for a listen session, or into the check's values
// for an audio check; a second task logs the child's standard error.
//
// Stopping the child is the owner's business: the listen-session stop and the end of an audio check
// take it out of `audio_child` and kill it (`AudioChild::kill_and_wait`).
//
// Threads: the start spawns the child on the caller's thread (a fork and exec, brief); the reader
// tasks run on a strand of the runtime. `AudioChild::kill_and_wait` blocks until the child has ended
// (it is killed first, so that is short, but a stuck child is waited for).
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "page_events.hpp"
#include "process/child_process.hpp"
#include "process/process_spawner.hpp"
#include "realtime/realtime_state.hpp"
#include "base/async/asio.hpp"

namespace vrix::shell {
class Application;
class EventBus;
}  // namespace vrix::shell

namespace vrix::realtime {

inline constexpr PageEvent<> kSystemAudioNoSignalEvent{"realtime:system-audio-no-signal"};
inline constexpr PageEvent<> kSystemAudioDiedEvent{"realtime:system-audio-capture-died"};
// Where the capture executable lies under the resource directory, and what it is given.
inline constexpr std::string_view kAudioteePath = "native-bin/audiotee";
inline constexpr std::array<std::string_view, 2> kAudioteeArguments = {"--sample-rate", "24000"};
// Reads of the capture's standard output and error.
inline constexpr std::size_t kSystemAudioReadSize = 8192;
inline constexpr std::size_t kStderrReadSize = 4096;

// The running capture executable, held in the record's `audio_child`. Releasing the last reference
// kills and reaps a child that was not waited for, so a replaced or forgotten child never goes on
// recording and never stays a zombie.
struct AudioChild {
  explicit AudioChild(platform::ChildProcess p) : process(std::move(p)) {}
  // SIGKILL (a failure to send is ignored), then wait for the exit.
  void kill_and_wait() { process.kill_and_wait(); }
  platform::ChildProcess process;
};

struct SystemAudioTimings {
  // No first read within this time (on the capture's clock) after the capture started: the no-signal warning.
  std::chrono::milliseconds first_audio_deadline{5000};
};

// What a capture needs besides its record.
struct SystemAudioEnv {
  // The resource directory, or why it could not be determined.
  Result<std::filesystem::path> resources = fail("no resource directory");
  // What starts the capture executable: the platform's spawner.
  std::shared_ptr<platform::ProcessSpawner> spawner;
  // Where the reader and the logger run.
  asio::any_io_executor executor;
  // Where the events go. The application's overload passes its own bus without owning it: the tasks
  // run on the application's runtime, which stops before the bus is destroyed.
  std::shared_ptr<shell::EventBus> events;
  std::shared_ptr<const Clock> clock = Clock::system();
  SystemAudioTimings timings;
};

// The application's resource directory, process spawner, runtime, events and clock, with the default periods.
SystemAudioEnv system_audio_env(shell::Application& app);

// Starts the capture executable and its two tasks on `record`, whose owner has set `active` (and,
// for a listen session, `writer`; an audio check's record carries `audio_check`). Returns once the
// child runs and both tasks are started; a child stored in `audio_child` before is killed and reaped.
// The error texts (French) are passed on unchanged by the audio check.
Result<void> start_system_audio_capture(shell::Application& app, std::shared_ptr<RealtimeState> record);
Result<void> start_system_audio_capture(SystemAudioEnv env, std::shared_ptr<RealtimeState> record);

// The lines of one read of the child's standard error: each line feed ends a line and drops one
// carriage return just before it; a last piece without a line feed is a line too.
std::vector<std::string> stderr_lines(std::string_view text);

}  // namespace vrix::realtime
