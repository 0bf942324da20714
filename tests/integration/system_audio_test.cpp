// The system-audio capture against the fake capture executable: real child processes and pipes, the
// reader and logger on a small runtime of the test's own, the events and log lines recorded.
#include "realtime/system_audio.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "capture_record.hpp"
#include "captured_log.hpp"
#include "fake_capture_dir.hpp"
#include "realtime/audio_chunk.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {
namespace {

using namespace std::chrono_literals;
using test::FakeCaptureDir;
using test::wait_until;

// The expected log texts are written out here instead of being taken from the capture's code, so a
// changed wording shows up as a wrong count.
const std::string kNoSignalLine =
    "audiotee: aucun audio reçu après 5s — capture système probablement bloquée (permission \"Screen & System "
    "Audio Recording\" refusée ?)";
const std::string kDiedLine = "audiotee: capture système terminée de façon inattendue pendant une session active";
const std::string kEndLine = "audiotee: boucle de lecture stdout terminée";

// Runs the capture's reader and logger on two threads of its own io_context while the test thread
// polls the shared record, the recorded events and the log. Whatever passes between them goes
// through the record's lock or through those recorders.
class SystemAudioTest : public ::testing::Test, public test::CaptureRecord {
 protected:
  void SetUp() override {
    log::set_console(log::Console::none);
    log::set_sink(logs);
    events->add_sink(recorded);
    for (int i = 0; i < 2; ++i) runners.emplace_back([this] { io.run(); });
  }
  // The order matters. The reader has to end while the runners can still serve it, then dropping
  // the work guard lets run() return, and only then can the joins finish. The log sink is removed
  // last, so the closing lines still reach this test's log.
  void TearDown() override {
    stop_capture();
    work.reset();
    for (auto& t : runners) t.join();
    log::set_sink(nullptr);
  }

  // Stops whatever capture runs and waits for its reader to end.
  void stop_capture() {
    // The child is taken out under the lock but killed after the lock is released, because the
    // reader needs the record to notice the end. The record is made inactive first, so this death
    // is not reported as a lost capture.
    std::shared_ptr<AudioChild> child;
    if (auto lock = record->lock()) {
      (*lock)->active = false;
      // The move leaves the record without a child, so a second call finds nothing to kill.
      child = std::move((*lock)->audio_child);
    }
    if (child) child->kill_and_wait();
    // Without a started capture there is no reader whose end could be awaited, and the wait would
    // only time out.
    if (started) {
      EXPECT_TRUE(wait_until([&] { return ended(); })) << "the reader did not end";
    }
    started = false;
  }
  // A fresh record, events and log lines for the next case of a table.
  void next_case() {
    // The stop works on the current record and must come before that record is replaced. The event
    // sink is cleared and kept because the bus holds it, while the log is a new object and has to
    // be installed again. The clock is not set back: each deadline counts from the moment its
    // capture starts.
    stop_capture();
    record = std::make_shared<RealtimeState>();
    writer.reset();
    recorded->clear();
    logs = std::make_shared<test::CapturedLog>();
    log::set_sink(logs);
  }

  // Points the capture at the fake's directory and hands it the fixture's recorders. The deadline
  // is measured on the manual clock, so it passes only when a test advances that clock.
  SystemAudioEnv env_for(const FakeCaptureDir& dir, std::chrono::milliseconds deadline = 5000ms) {
    SystemAudioEnv env;
    env.resources = dir.root();
    env.spawner = spawner;
    env.executor = io.get_executor();
    env.events = events;
    env.clock = clock;
    env.timings.first_audio_deadline = deadline;
    return env;
  }
  void start(const FakeCaptureDir& dir, std::chrono::milliseconds deadline = 5000ms) {
    // The local result hides the member of the same name, hence the explicit this below. The flag
    // is set only after a successful start, so teardown does not wait for a reader that never
    // began. A failed assertion leaves this helper, not the calling test.
    auto started = start_system_audio_capture(env_for(dir, deadline), record);
    ASSERT_TRUE(started) << started.error();
    this->started = true;
  }

  // The audio bytes of append messages, in order.
  static std::vector<std::vector<std::uint8_t>> appended(const std::vector<WsMessage>& messages) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& m : messages) {
      // A close message carries no audio, so it is passed over before the JSON is parsed.
      if (m.is_close()) continue;
      auto v = json::parse(m.text);
      EXPECT_TRUE(v.has_value());
      EXPECT_EQ(v->value["type"], "input_audio_buffer.append");
      auto bytes = base64::decode(v->value["audio"].get<std::string>());
      EXPECT_TRUE(bytes.has_value());
      out.push_back(*bytes);
    }
    return out;
  }
  std::vector<double> levels() {
    std::vector<double> out;
    // The payload of a level event is a bare JSON number, which stod can read as it stands.
    for (const auto& e : recorded->named(kMicLevelEvent)) out.push_back(std::stod(e.payload.text));
    return out;
  }

  asio::io_context io;
  // Keeps run() from returning while no capture has work queued, before the first start and
  // between the cases of a table. It is built from io and must therefore be declared after it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{asio::make_work_guard(io)};
  std::vector<std::thread> runners;
  std::shared_ptr<shell::RecordingEventSink> recorded = std::make_shared<shell::RecordingEventSink>();
  std::shared_ptr<shell::EventBus> events = std::make_shared<shell::EventBus>();
  std::shared_ptr<test::CapturedLog> logs = std::make_shared<test::CapturedLog>();
  std::shared_ptr<platform::RecordingProcessSpawner> spawner = std::make_shared<platform::RecordingProcessSpawner>();
  // The first-audio deadline's clock; nothing else of the capture reads it.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // True from a successful start until stop_capture has seen the reader end.
  bool started = false;
};

TEST_F(SystemAudioTest, ListenSessionGetsLevelsAndAppendsOfTheStream) {
  FakeCaptureDir dir({"--value", "1000"});
  make_listen_record();
  start(dir);
  ASSERT_TRUE(wait_until([&] { return levels().size() >= 3; }));
  // The fake's own options are not among these arguments: the list is exactly what the capture
  // passed.
  EXPECT_EQ(dir.received_argv(), (std::vector<std::string>{"--sample-rate", "24000"}));
  // Each sample is 1000, so the level is 1000 / 32767, about 0.0305, however the stream is cut
  // into reads.
  for (double l : levels()) EXPECT_NEAR(l, 1000.0 / 32767.0, 1e-12);
  auto chunks = appended(drain());
  ASSERT_FALSE(chunks.empty());
  for (const auto& c : chunks) {
    // The size must be even before the loop reads bytes in pairs. Samples are little-endian: 1000
    // is sent as 232 then 3, and 232 + 3 * 256 gives 1000 again.
    ASSERT_EQ(c.size() % 2, 0u);
    for (std::size_t i = 0; i < c.size(); i += 2) ASSERT_EQ(c[i] | (c[i + 1] << 8), 1000);
  }
  EXPECT_TRUE(snapshot().last_audio_at.has_value());
  EXPECT_TRUE(snapshot().audio_child != nullptr);
  EXPECT_TRUE(recorded->named(kSystemAudioNoSignalEvent).empty());
}

// Reads that end inside a sample: the odd byte waits for the next read, so each level is that of
// whole samples of the stream and the appends together are the stream itself.
TEST_F(SystemAudioTest, OddSizedReadsCarryTheirLastByte) {
  struct Case {
    const char* chunk_bytes;
    const char* max_bytes;
    std::size_t samples;
  };
  // If each write is read alone, 7 bytes give 3 samples and a spare byte, and the next 7 complete
  // 4 more, 7 in all. Nine bytes in writes of 3 give 4 samples, and three single bytes give 1. In
  // both of these the last byte has no partner and is dropped.
  for (auto c : {Case{"7", "14", 7}, Case{"1", "3", 1}, Case{"3", "9", 4}}) {
    SCOPED_TRACE(std::string("writes of ") + c.chunk_bytes);
    next_case();
    // The interval between writes is there to let each one be read by itself, so that reads do end
    // inside a sample.
    FakeCaptureDir dir({"--value", "1000", "--chunk-bytes", c.chunk_bytes, "--interval-ms", "60", "--max-bytes",
                        c.max_bytes, "--exit-at-max"});
    make_listen_record();
    start(dir);
    // The fake leaves once it has written everything: the reader's end comes after the last byte.
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    std::vector<std::uint8_t> stream;
    for (auto& a : appended(drain())) stream.insert(stream.end(), a.begin(), a.end());
    ASSERT_EQ(stream.size(), c.samples * 2);
    for (std::size_t i = 0; i < stream.size(); i += 2) EXPECT_EQ(stream[i] | (stream[i + 1] << 8), 1000);
    auto l = levels();
    EXPECT_FALSE(l.empty());
    // A lost or misplaced byte would show here: the pair 3, 232 reads as -6141 instead of 1000, a
    // level about six times too high.
    for (double x : l) EXPECT_NEAR(x, 1000.0 / 32767.0, 1e-12);
  }
}

TEST_F(SystemAudioTest, OneByteAloneGivesNoLevelAndNoAppend) {
  FakeCaptureDir dir({"--value", "1000", "--chunk-bytes", "1", "--max-bytes", "1", "--exit-at-max"});
  make_listen_record();
  start(dir);
  ASSERT_TRUE(wait_until([&] { return ended(); })) << "the byte and the end of the stream are read";
  EXPECT_TRUE(levels().empty());
  EXPECT_TRUE(appended(drain()).empty());
  // Half a sample does not count as audio, so the time of the last audio stays unset.
  EXPECT_FALSE(snapshot().last_audio_at.has_value());
}

// The deadline is on the capture's clock: advancing it runs the deadline on this thread, so its
// effect (or its absence) shows as soon as the advance returns. A late child holds its audio until
// told, after the deadline has passed.
TEST_F(SystemAudioTest, LateFirstAudioWarnsOnceAndIsStillProcessed) {
  // With late set, the fake holds its audio back until it is signalled. With check set, the record
  // is that of an audio check instead of a listen session. The last field is the number of
  // no-signal events expected.
  struct Case {
    const char* name;
    bool late;
    bool check;
    std::size_t events;
  };
  // Both late cases write the warning to the log, but only the listen session also sends the
  // event.
  for (auto c : {Case{"in time", false, false, 0}, Case{"late", true, false, 1}, Case{"late, audio check", true, true, 0}}) {
    SCOPED_TRACE(c.name);
    next_case();
    std::vector<std::string> options{"--tone", "440"};
    if (c.late) options.emplace_back("--wait-for-signal");
    FakeCaptureDir dir(options);
    if (c.check) make_check_record();
    else make_listen_record();
    start(dir);
    if (c.late) {
      // 4999 ms and then 1 ms land exactly on the 5000 ms deadline, which pins the boundary
      // without any real waiting.
      clock->advance(4999ms);
      EXPECT_EQ(logs->count("WARN", kNoSignalLine), 0u) << "not before the deadline";
      clock->advance(1ms);
      EXPECT_EQ(logs->count("WARN", kNoSignalLine), 1u) << "at the deadline";
      EXPECT_EQ(recorded->named(kSystemAudioNoSignalEvent).size(), c.events);
      // The signal releases the held audio, which shows that the reader carried on after the
      // warning.
      ASSERT_EQ(::kill(dir.pid(), SIGUSR1), 0);
    }
    ASSERT_TRUE(wait_until([&] { return snapshot().last_audio_at.has_value(); }));
    // In the case that is in time, this is the step that passes the deadline, with audio already
    // noted in the record. In the late cases it shows that the warning does not repeat.
    clock->advance(60s);
    EXPECT_EQ(logs->count("WARN", kNoSignalLine), c.late ? 1u : 0u) << "once at most, and never after audio came";
    EXPECT_EQ(recorded->named(kSystemAudioNoSignalEvent).size(), c.events);
    if (!c.check) {
      // The append follows the record's update: it is waited for, not assumed.
      std::vector<WsMessage> sent;
      ASSERT_TRUE(wait_until([&] {
        auto more = drain();
        // Each drain takes the messages out of the channel, so what a poll finds is kept in the
        // outer vector and not lost to the next one.
        sent.insert(sent.end(), more.begin(), more.end());
        return !sent.empty();
      }));
      EXPECT_FALSE(appended(sent).empty());
    }
  }
}

// A reader that has ended leaves nothing for its deadline to report.
TEST_F(SystemAudioTest, ACaptureThatEndedBeforeItsDeadlineDoesNotWarn) {
  // The long delay keeps the child silent for the whole test, so it is the reader's end, not
  // arriving audio, that quiets the deadline.
  FakeCaptureDir dir({"--delay-ms", "60000"});
  make_listen_record();
  start(dir);
  stop_capture();
  clock->advance(5s);
  EXPECT_EQ(logs->count("WARN", kNoSignalLine), 0u);
  EXPECT_TRUE(recorded->named(kSystemAudioNoSignalEvent).empty());
}

TEST_F(SystemAudioTest, ChildExitingDuringTheSessionIsReported) {
  FakeCaptureDir dir({"--tone", "440", "--exit-after-ms", "150"});
  make_listen_record();
  start(dir);
  ASSERT_TRUE(wait_until([&] { return ended(); }));
  EXPECT_TRUE(snapshot().audio_capture_failed);
  EXPECT_EQ(recorded->named(kSystemAudioDiedEvent).size(), 1u);
  EXPECT_EQ(logs->count("WARN", kDiedLine), 1u);
  EXPECT_EQ(logs->count("INFO", kEndLine), 1u);
  auto messages = drain();
  ASSERT_FALSE(messages.empty());
  // The close follows the audio already queued, and there is exactly one.
  EXPECT_TRUE(messages.back().is_close());
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](auto& m) { return m.is_close(); }), 1);
}

TEST_F(SystemAudioTest, ChildKilledAfterTheSessionStoppedIsQuiet) {
  FakeCaptureDir dir({"--delay-ms", "60000"});
  make_listen_record();
  start(dir);
  std::shared_ptr<AudioChild> child;
  {
    // The same steps as in stop_capture, done by hand so the outcome can be examined. Clearing the
    // active flag before the kill is what separates this test from the previous one: the failure
    // is still noted in the record, but there is no event, no warning and no close message.
    auto lock = record->lock();
    (*lock)->active = false;
    child = std::move((*lock)->audio_child);
  }
  ASSERT_TRUE(child);
  child->kill_and_wait();
  ASSERT_TRUE(wait_until([&] { return ended(); }));
  EXPECT_TRUE(snapshot().audio_capture_failed);
  EXPECT_TRUE(recorded->named(kSystemAudioDiedEvent).empty());
  EXPECT_EQ(logs->count("WARN", kDiedLine), 0u);
  EXPECT_TRUE(drain().empty());
}

TEST_F(SystemAudioTest, AudioCheckTakesTheValuesAndFailsWhenTheChildDies) {
  // The 960 bytes are 480 silent samples, sent before the child leaves, so the check first
  // receives a level of 0 and then loses its source.
  FakeCaptureDir dir({"--value", "0", "--max-bytes", "960", "--exit-after-ms", "300"});
  make_check_record();
  {
    auto lock = record->lock();
    (*lock)->audio_check->detected = true;  // silence must not clear it
  }
  start(dir);
  ASSERT_TRUE(wait_until([&] { return snapshot().audio_check->received; }));
  EXPECT_EQ(snapshot().audio_check->level, 0.0);
  EXPECT_TRUE(snapshot().audio_check->detected);
  ASSERT_TRUE(wait_until([&] { return ended(); }));
  auto r = snapshot();
  // The death of the child is noted in the check itself. The session's own failure flag stays
  // clear, and no event goes out, not even for the level.
  EXPECT_TRUE(r.audio_check->failed);
  EXPECT_FALSE(r.audio_check->active);
  EXPECT_FALSE(r.active);
  EXPECT_FALSE(r.audio_capture_failed);
  EXPECT_TRUE(recorded->events().empty());
}

TEST_F(SystemAudioTest, PausedSessionDropsChunksAndMissingSenderWarns) {
  // The pause is set before the capture starts, so no chunk can slip through ahead of it.
  auto start_paused = [&](const FakeCaptureDir& dir) {
    make_listen_record();
    {
      auto lock = record->lock();
      (*lock)->paused = true;
    }
    start(dir);
  };
  {
    // A whole stream read while paused: its end comes after every chunk was dropped.
    FakeCaptureDir dir({"--tone", "440", "--max-bytes", "9600", "--exit-at-max"});
    start_paused(dir);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_TRUE(levels().empty());
    EXPECT_TRUE(appended(drain()).empty());
    EXPECT_FALSE(snapshot().last_audio_at.has_value());
  }
  next_case();
  FakeCaptureDir dir({"--tone", "440"});
  start_paused(dir);
  {
    // Both changes are made under one lock. If it were released in between, the reader could meet
    // a session that is running and still has its sender, and the check for no levels would fail.
    auto lock = record->lock();
    (*lock)->paused = false;
    (*lock)->writer.reset();
  }
  ASSERT_TRUE(wait_until([&] { return logs->count("WARN", "audiotee: chunk ignoré, pas de ws_sender") > 0; }));
  EXPECT_TRUE(levels().empty());
  // A missing sender costs only the chunks: the reader goes on, whereas a closed channel ends it,
  // as the next test shows.
  EXPECT_FALSE(ended());
}

TEST_F(SystemAudioTest, ReaderEndsOnAnInactiveRecordOrAClosedChannel) {
  {
    FakeCaptureDir dir({"--tone", "440"});
    make_listen_record();
    start(dir);
    // A level shows that the stream was flowing before the channel is closed under it.
    ASSERT_TRUE(wait_until([&] { return !levels().empty(); }));
    writer.reset();  // the writer task is gone
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_EQ(logs->count("WARN", "audiotee: échec d'envoi sur le WebSocket"), 1u);
    EXPECT_EQ(logs->count("INFO", kEndLine), 1u);
  }
  next_case();
  {
    // The delay leaves time to make the record inactive before the first chunk arrives.
    FakeCaptureDir dir({"--tone", "440", "--delay-ms", "100"});
    make_listen_record();
    start(dir);
    {
      // The child is left running, so the reader has to end by itself when the first chunk meets
      // an inactive record. That is why the line is logged once and not once per chunk.
      auto lock = record->lock();
      (*lock)->active = false;
    }
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_EQ(logs->count("WARN", "audiotee: chunk ignoré, session is_active=false"), 1u);
    EXPECT_TRUE(levels().empty());
  }
}

TEST_F(SystemAudioTest, StandardErrorLinesAreLoggedOnePerLine) {
  // The doubled backslashes reach the fake as escapes, which it turns into control characters. The
  // unfinished "half" is logged without waiting for the next write, so " line" becomes a line of
  // its own, and the lone line end gives an empty fifth line.
  FakeCaptureDir dir({"--stderr", "first\\r\\nsecond\\nhalf", "--stderr", " line\\n\\r\\n", "--delay-ms", "60000"});
  make_listen_record();
  start(dir);
  auto audiotee_lines = [&] {
    std::vector<std::string> out;
    for (auto& m : logs->messages())
      if (m.starts_with("[audiotee]")) out.push_back(m);
    return out;
  };
  ASSERT_TRUE(wait_until([&] { return audiotee_lines().size() >= 5; }));
  EXPECT_EQ(audiotee_lines(),
            (std::vector<std::string>{"[audiotee] first", "[audiotee] second", "[audiotee] half", "[audiotee]  line",
                                      "[audiotee] "}));
}

// Only a carriage return directly before a line feed is removed, and only one of them. Text after
// the last feed counts as a line and keeps its carriage return, while a feed with nothing before
// it gives an empty line.
TEST(StderrLines, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  for (const auto& c : std::vector<Case>{
           {"", {}},
           {"a\n", {"a"}},
           {"a\r\nb", {"a", "b"}},
           {"a\r\r\n", {"a\r"}},
           {"a\rb\n\n", {"a\rb", ""}},
           {"tail\r", {"tail\r"}},
       })
    EXPECT_EQ(stderr_lines(c.text), c.lines) << c.text;
}

TEST_F(SystemAudioTest, StartFailuresAndTheirTexts) {
  FakeCaptureDir empty({}, /*install=*/false);
  // These starts bypass the fixture's helper because they must fail: its flag stays false and
  // teardown waits for no reader.
  auto missing = start_system_audio_capture(env_for(empty), record);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Échec du lancement d'audiotee (" + empty.executable().string() + "): No such file or directory");

  SystemAudioEnv nowhere = env_for(empty);
  // The error stands in place of the directory, so this start fails before it has a program to
  // run.
  nowhere.resources = fail("no executable");
  auto unlocated = start_system_audio_capture(std::move(nowhere), record);
  ASSERT_FALSE(unlocated);
  EXPECT_EQ(unlocated.error(), "Impossible de localiser audiotee: no executable");
  EXPECT_FALSE(snapshot().audio_child);

  // A spawn the system refuses (out of processes) starts nothing and leaves the record alone.
  FakeCaptureDir installed({"--tone", "440"});
  make_listen_record();
  spawner->fail_with("Resource temporarily unavailable");
  auto refused = start_system_audio_capture(env_for(installed), record);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Échec du lancement d'audiotee (" + installed.executable().string() + "): Resource temporarily unavailable");
  EXPECT_FALSE(snapshot().audio_child);
  EXPECT_EQ(snapshot().capture_generation, 0u) << "no capture began";
  EXPECT_TRUE(installed.received_argv().empty()) << "the program never ran";
  EXPECT_TRUE(drain().empty());

  // Every attempt asked for the executable by its path, with both output pipes.
  auto requests = spawner->requests();
  // There were three attempts but only two requests: the one that could not locate the executable
  // never reached the spawner.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].program, empty.executable().string());
  EXPECT_EQ(requests[1].program, installed.executable().string());
  for (const auto& r : requests) {
    EXPECT_EQ(r.args, (std::vector<std::string>{"--sample-rate", "24000"}));
    EXPECT_TRUE(r.options.pipe_stdout);
    EXPECT_TRUE(r.options.pipe_stderr);
  }
}

TEST_F(SystemAudioTest, ASecondStartStopsTheChildItReplaces) {
  FakeCaptureDir first({"--delay-ms", "60000"});
  make_listen_record();
  start(first);
  pid_t old_pid = first.pid();
  ASSERT_GT(old_pid, 0);
  FakeCaptureDir second({"--tone", "440"});
  start(second);
  // Checked as soon as start returns: the old child is already gone by then, not merely told to
  // stop.
  EXPECT_TRUE(FakeCaptureDir::gone(old_pid));
  // The old reader saw its child die, but the record belongs to the new capture: nothing is reported.
  ASSERT_TRUE(wait_until([&] { return logs->count("INFO", kEndLine) == 1; }));
  EXPECT_FALSE(snapshot().audio_capture_failed);
  EXPECT_TRUE(recorded->named(kSystemAudioDiedEvent).empty());
  EXPECT_FALSE(snapshot().capture_ended);
  // The new capture delivers audio, so the old reader's end did not disturb it.
  ASSERT_TRUE(wait_until([&] { return !levels().empty(); }));
}

}  // namespace
}  // namespace vrix::realtime
