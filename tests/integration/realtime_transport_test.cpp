// The listen session's transport through a started session: the heartbeat and its Pongs, the end of
// a connection that is still the session's (server Close, a writer that cannot send, a capture that
// broke down), a stale reader after a stop and a new start, the child process, and the one-at-a-time
// hand-off of text frames, and the heartbeat on the session's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "base/websocket.hpp"
#include "fake_capture_dir.hpp"
#include "realtime/transport.hpp"
#include "session_harness.hpp"
#include "wait.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
using standin::ClientFrameKind;
using standin::RealtimeBehaviour;
using standin::ServerAction;
using test::answer_error;
using test::SessionHarness;
using test::SessionOptions;

// Tests compare these four names as one sequence, so a missing, repeated or out-of-order event
// fails the comparison.
const std::vector<std::string> kSessionEvents = {"realtime:connected", "realtime:requests", "realtime:transport-interrupted",
                                                 "realtime:disconnected"};

// Reads the newest connection only, so at least one must have been made: back() on an empty list
// is undefined. Pings sent on earlier connections are not counted.
std::vector<standin::ClientFrame> pings(const SessionHarness& h) {
  std::vector<standin::ClientFrame> out;
  const auto conns = h.realtime_server.connections();
  for (const auto& f : conns.back().frames)
    if (f.kind == ClientFrameKind::ping) out.push_back(f);
  return out;
}

// The first value is the time between ticks, the second how long a Ping may stay unanswered. The
// third, the writer's send limit, stays at 2 s so that it plays no part in these tests.
SessionOptions heartbeat(std::chrono::milliseconds period, std::chrono::milliseconds limit) {
  return SessionOptions{.timings = {period, limit, 2s}};
}

// The limit is looked at on ticks only. With a 100 ms period and a 250 ms limit the Ping goes out
// at 100 ms, is 100 ms old at the second tick and 200 ms old at the third, and ends the connection
// at the fourth, about 400 ms after the start.
TEST(RealtimeTransport, WithheldPongsEndTheConnectionAtTheFirstTickPastTheLimit) {
  SessionHarness h(heartbeat(100ms, 250ms));
  h.realtime_server.set_behaviour(RealtimeBehaviour{.answer_pings = false});
  // Taken before start(), so the time spent connecting can only lengthen the measured gap and
  // never breaks the lower bound on the first Ping.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(h.start().ok);
  {
    // Seven tokens are set while the session still runs, to be found again in the usage row its
    // end writes. The block releases the lock before the test waits for that end.
    auto lock = h.state()->lock();
    (*lock)->session_tokens_used = 7;
  }
  ASSERT_TRUE(h.wait_for_log("[realtime][transport] disconnected reason=heartbeat_timeout"));
  const auto ended = std::chrono::steady_clock::now();

  auto ps = pings(h);
  // Must hold before ps[0] is read. An unanswered Ping holds back the next one, so the ticks at
  // 200 and 300 ms send nothing.
  ASSERT_EQ(ps.size(), 1u) << "a second Ping went out while the first was unanswered";
  EXPECT_EQ(ps[0].payload, "vrix-listen-health");
  EXPECT_GE(ps[0].at - started, 100ms) << "the first Ping comes one period after the start";
  // The server notes the Ping on arrival, slightly after it was sent, which shortens this gap. The
  // end falls on a tick about 300 ms after the Ping, which leaves some 50 ms for that delay.
  EXPECT_GE(ended - ps[0].at, 250ms);
  // The end is logged first; its events, the usage row and the cleared state follow on the session's
  // own threads.
  const std::vector<std::string> end_events{"realtime:connected", "realtime:requests", "realtime:transport-interrupted",
                                            "realtime:disconnected"};
  const auto usage = std::make_pair(std::string("user-demo"), std::int64_t{7});
  // The lock is taken anew on each poll and released when the lambda returns, so the session's
  // threads can get at the record between polls.
  EXPECT_TRUE(test::wait_until([&] {
    if (h.event_names(kSessionEvents) != end_events || h.usage_row("res-standin-1") != usage) return false;
    auto lock = h.state()->lock();
    return !(*lock)->active;
  }, 10s)) << "the session's end events, its usage row and the inactive state";
  // The same values are checked again outside the wait, because a failed wait reports only false
  // while these print what was found.
  EXPECT_EQ(h.event_names(kSessionEvents), end_events);
  EXPECT_EQ(h.usage_row("res-standin-1"), usage);
  auto lock = h.state()->lock();
  EXPECT_FALSE((*lock)->active);
  EXPECT_FALSE((*lock)->writer.has_value());
  EXPECT_FALSE((*lock)->usage_reservation.has_value());
}

// The payload has 18 bytes. One byte less or one more must not count as an answer, while an exact
// match counts even when the server sends it unasked.
TEST(RealtimeTransport, OnlyAPongOfExactlyTheHeartbeatPayloadAnswersIt) {
  // Pongs of 17 and 19 bytes leave the Ping pending: the connection still ends.
  {
    SessionHarness h(heartbeat(80ms, 200ms));
    h.realtime_server.set_behaviour(RealtimeBehaviour{.answer_pings = false});
    // At 30 ms apiece the 24 Pongs span 720 ms. The Ping sent at 80 ms passes its 200 ms limit at
    // the fourth tick, at 320 ms, so wrong Pongs are still arriving when the connection ends.
    std::vector<ServerAction> odd;
    for (int i = 0; i < 12; ++i) {
      odd.push_back(ServerAction::pong("vrix-listen-healt", 30ms));
      odd.push_back(ServerAction::pong("vrix-listen-health!", 30ms));
    }
    h.realtime_server.set_script({standin::ScriptStep{.after_messages = 1, .actions = odd}});
    ASSERT_TRUE(h.start().ok);
    ASSERT_TRUE(h.wait_for_log("[realtime][transport] disconnected reason=heartbeat_timeout"));
    EXPECT_EQ(pings(h).size(), 1u);
  }
  // The exact 18 bytes, even unsolicited, clear it: Pings keep going out.
  {
    SessionHarness h(heartbeat(80ms, 200ms));
    h.realtime_server.set_behaviour(RealtimeBehaviour{.answer_pings = false});
    // Forty Pongs at 30 ms apiece span 1.2 s, well beyond the three 80 ms periods that the wait
    // below needs.
    std::vector<ServerAction> exact;
    for (int i = 0; i < 40; ++i) exact.push_back(ServerAction::pong("vrix-listen-health", 30ms));
    h.realtime_server.set_script({standin::ScriptStep{.after_messages = 1, .actions = exact}});
    ASSERT_TRUE(h.start().ok);
    // Three Pings can only go out if the first two were cleared, since a pending Ping blocks the
    // next. The server answers none itself, so the scripted Pongs must have cleared them.
    ASSERT_TRUE(h.realtime_server.wait_until([](const auto& c) {
      int n = 0;
      for (const auto& f : c.back().frames) n += f.kind == ClientFrameKind::ping;
      return n >= 3;
    }));
    EXPECT_TRUE(h.captured->containing("[realtime][transport] disconnected").empty());
  }
}

TEST(RealtimeTransport, AServerCloseEndsTheSessionAndALaterStopAddsNothing) {
  SessionHarness h;
  ASSERT_TRUE(h.start().ok);
  ASSERT_TRUE(h.wait_for_frames(1));
  {
    auto lock = h.state()->lock();
    (*lock)->session_tokens_used = 12;
  }
  // The Close comes from the server's side, so the session has to notice the end by itself; the
  // token count set above must reach the usage row without any stop command.
  ASSERT_TRUE(h.realtime_server.act({ServerAction::close(1000)}));
  ASSERT_TRUE(h.wait_for_events("realtime:disconnected", 1));
  EXPECT_EQ(h.event_names(kSessionEvents),
            (std::vector<std::string>{"realtime:connected", "realtime:requests", "realtime:transport-interrupted",
                                      "realtime:disconnected"}));
  EXPECT_EQ(h.captured->containing("[realtime][transport] disconnected reason=").size(), 1u);
  // Either the reader or the writer may be first to notice the Close, so both reasons are
  // accepted. The sum must be 1: whichever comes second stays silent.
  EXPECT_TRUE(h.captured->containing("reason=reader_closed").size() + h.captured->containing("reason=writer_").size() == 1);
  EXPECT_EQ(h.usage_row("res-standin-1"), std::make_pair(std::string("user-demo"), std::int64_t{12}));

  // A stop afterwards: no Close, no second disconnection, no second usage record.
  h.app->events().clear();
  // The frame count after the end is the baseline: a Close sent by the later stop would raise it.
  const auto frames = h.realtime_server.connections()[0].frames.size();
  ASSERT_TRUE(h.stop().ok);
  // The events were cleared just before, so this list holds only what the stop itself emitted: the
  // requests update, and no second disconnection.
  EXPECT_EQ(h.event_names(kSessionEvents), (std::vector<std::string>{"realtime:requests"}));
  EXPECT_EQ(h.realtime_server.connections()[0].frames.size(), frames);
  EXPECT_TRUE(h.captured->containing("Échec du reporting").empty());
}

// After a billing error the session queues its own Close; Beast then ends the pending read with
// operation_aborted, which is not the reader failing. Several rounds, since which of the two ends is
// seen first depends on timing.
TEST(RealtimeTransport, ACloseTheProgramSendsEndsAsWriterClosedNotAsAReaderFailure) {
  // One harness serves all rounds, so its events and log lines add up. Round i therefore waits for
  // i events in total, not for one.
  SessionHarness h;
  constexpr std::size_t kRounds = 12;
  for (std::size_t i = 1; i <= kRounds; ++i) {
    ASSERT_TRUE(h.start().ok) << "round " << i;
    ASSERT_TRUE(h.wait_for_events("realtime:connected", i));
    {
      // The lock is held only for the send. The session's end changes the same record, so the wait
      // for it comes after the block.
      auto lock = h.state()->lock();
      ASSERT_TRUE((*lock)->writer.has_value());
      ASSERT_TRUE((*lock)->writer->send(realtime::WsMessage::close()));
    }
    ASSERT_TRUE(h.wait_for_events("realtime:disconnected", i)) << "round " << i;
  }
  // The two counts together prove the point: 12 ends with writer_closed and 12 ends in all leave
  // no room for a round that ended any other way.
  EXPECT_EQ(h.captured->containing("[realtime][transport] disconnected reason=writer_closed").size(), kRounds);
  EXPECT_EQ(h.captured->containing("[realtime][transport] disconnected reason=").size(), kRounds);
}

TEST(RealtimeTransport, AStandInThatStopsReadingEndsTheWriterAtItsSendLimit) {
  // Only the 300 ms send limit can act here. The heartbeat could end the connection at 10 s + 20 s
  // = 30 s at the earliest, later than the 20 s this test waits.
  SessionHarness h(SessionOptions{.timings = {10s, 20s, 300ms}});
  // The server takes one message and then leaves its socket unread, so the frames queued below
  // fill the buffers and a write stays pending. The 64 frames of 1 MiB make 64 MiB.
  h.realtime_server.set_behaviour(RealtimeBehaviour{.stop_reading_after = 1});
  ASSERT_TRUE(h.start().ok);
  {
    auto lock = h.state()->lock();
    ASSERT_TRUE((*lock)->writer.has_value());
    // More than the socket buffers of both ends hold.
    for (int i = 0; i < 64; ++i) (*lock)->writer->send(realtime::WsMessage::text_frame(std::string(1 << 20, 'x')));
  }
  ASSERT_TRUE(h.wait_for_events("realtime:disconnected", 1, 20s));
  EXPECT_EQ(h.captured->containing("[realtime][transport] disconnected reason=writer_send_timeout").size(), 1u);
  // Compared with the line above, this counts ends of every reason, so the reader must not log one
  // of its own once the writer has timed out.
  EXPECT_EQ(h.captured->containing("[realtime][transport] disconnected").size(), 1u);
  EXPECT_EQ(h.app->events().named("realtime:transport-interrupted").size(), 1u);
}

TEST(RealtimeTransport, AFailingMicrophoneEndsTheSessionWithoutTransportInterrupted) {
  SessionHarness h;
  ASSERT_TRUE(h.start().ok);
  // The error has to hit a running capture, so the test waits for the microphone before raising
  // it.
  ASSERT_TRUE(h.microphone()->wait_running(5s));
  ASSERT_TRUE(h.microphone()->raise_error("the device went away"));
  ASSERT_TRUE(h.wait_for_events("realtime:disconnected", 1));
  EXPECT_EQ(h.app->events().named("realtime:mic-capture-failed").size(), 1u);
  // The list has no transport-interrupted: that event belongs to a connection that broke, whereas
  // here the program itself closed it after the capture failed.
  EXPECT_EQ(h.event_names(kSessionEvents),
            (std::vector<std::string>{"realtime:connected", "realtime:requests", "realtime:disconnected"}));
  // The capture failure queues a Close of the program's own: that is how the connection ends.
  EXPECT_EQ(h.captured->containing("[realtime][transport] disconnected reason=writer_closed").size(), 1u);
}

// The first connection's reader sees its socket end while a second session is already active. It
// must neither report that end nor touch the new session's record.
TEST(RealtimeTransport, AnOldReaderStaysSilentAfterANewStart) {
  SessionHarness h;
  ASSERT_TRUE(h.start().ok);
  ASSERT_TRUE(h.stop().ok);
  ASSERT_TRUE(h.start().ok);
  // Waiting until the first connection has closed gives the old reader its cause to report before
  // the log is checked for silence.
  ASSERT_TRUE(h.realtime_server.wait_until([](const auto& c) { return c.size() == 2 && c[0].closed; }));
  ASSERT_TRUE(h.wait_for_frames(1));
  EXPECT_TRUE(h.captured->containing("[realtime][transport] disconnected").empty());
  // The one disconnected event here comes from the stop, which logs no transport end. The second
  // connected event closes the list, so nothing from the old connection followed it.
  EXPECT_EQ(h.event_names(kSessionEvents), (std::vector<std::string>{"realtime:connected", "realtime:requests",
                                                                     "realtime:disconnected", "realtime:connected"}));
  {
    auto lock = h.state()->lock();
    EXPECT_TRUE((*lock)->active);
  }
  // The new connection's end is the only transport end.
  ASSERT_TRUE(h.realtime_server.act({ServerAction::drop()}));
  // Two in total: one from the earlier stop and one from the drop.
  ASSERT_TRUE(h.wait_for_events("realtime:disconnected", 2));
  EXPECT_EQ(h.captured->containing("[realtime][transport] disconnected").size(), 1u);
}

TEST(RealtimeTransport, TheSystemAudioChildIsReapedAtStopAndAtTheTransportEnd) {
  for (bool by_stop : {true, false}) {
    SCOPED_TRACE(by_stop ? "stop" : "transport end");
    // Declared before the harness and so destroyed after it: the directory with the fake program
    // outlives the session that runs it.
    test::FakeCaptureDir dir({"--tone", "440"});
    SessionHarness h(SessionOptions{.environment = dir.environment()});
    auto a = h.start(R"(,"audioSource":"system")");
    ASSERT_TRUE(a.ok) << answer_error(a);
    const pid_t pid = dir.pid();
    ASSERT_GT(pid, 0);
    // The count before the close is the baseline, so the wait below asks for one event more than
    // whatever the start has already produced.
    const auto disconnected = h.app->events().named("realtime:disconnected").size();
    if (by_stop) {
      ASSERT_TRUE(h.stop().ok);
    } else {
      ASSERT_TRUE(h.realtime_server.act({ServerAction::close()}));
      ASSERT_TRUE(h.wait_for_events("realtime:disconnected", disconnected + 1));
    }
    // The child may be reaped a little after stop() returns or the event is seen, so its pid is
    // polled for up to 10 s.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!test::FakeCaptureDir::gone(pid) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(test::FakeCaptureDir::gone(pid)) << "the child is still there, or a zombie";
  }
}

TEST(RealtimeTransport, NoAudioteeMeansNoSystemAudioSession) {
  test::FakeCaptureDir dir({}, false);
  SessionHarness h(SessionOptions{.environment = dir.environment()});
  // The start itself must fail with this code, and the session must not fall back to the
  // microphone. The same harness then starts normally, so the failed start leaves nothing behind
  // that blocks the next one.
  EXPECT_EQ(answer_error(h.start(R"(,"audioSource":"system")")), "system_audio_start_failed");
  EXPECT_EQ(h.captured->containing("Échec du démarrage d'audiotee (audio système): ").size(), 1u);
  // "System" with a capital letter is the microphone.
  EXPECT_TRUE(h.start(R"(,"audioSource":"System")").ok);
  EXPECT_TRUE(h.microphone()->wait_running(5s));
}

// The connection, channel, writer and reader are put together by hand instead of through start(),
// which lets the test pass the reader its own dispatch and watch how frames are handed over.
TEST(RealtimeTransport, TextFramesAreHandedOverOneAtATimeInOrder) {
  SessionHarness h;
  auto& app = h.app->app();
  auto secret = h.secrets->mint();
  auto origin = *websocket::parse_wss_origin(h.realtime_server.origin());
  auto connected = app.runtime().block_on(websocket::connect(
      app.runtime().io(), origin, "/v1/realtime?model=gpt-realtime-2.1-mini",
      websocket::ConnectOptions{"Bearer " + secret, h.realtime_server.ca_file(), 5s}));
  ASSERT_TRUE(connected.has_value()) << connected.error();
  auto [sender, receiver] = realtime::ws_channel();
  {
    // The record must be active and hold this sender, so that the reader finds its connection to
    // be the session's current one.
    auto lock = h.state()->lock();
    (*lock)->active = true;
    (*lock)->writer = sender;
  }
  // Written by the dispatch on the runtime and read by the test thread, hence the mutex.
  // most_inside keeps the highest number of calls that were ever open at once.
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> texts;
    int inside = 0;
    int most_inside = 0;
  };
  auto seen = std::make_shared<Seen>();
  realtime::ServerEventDispatch dispatch = [seen](realtime::ReaderContext&, std::string text) -> asio::awaitable<void> {
    {
      // The block ends before any co_await. A std::mutex must be unlocked by the thread that
      // locked it, and a coroutine may resume on another one.
      std::lock_guard l(seen->mutex);
      seen->texts.push_back(text);
      // Counts this call in before taking the maximum: 1 if it is alone, 2 if the previous one has
      // not finished yet.
      seen->most_inside = std::max(seen->most_inside, ++seen->inside);
    }
    // The first event takes a while; the frames behind it arrive meanwhile and must wait.
    if (text == R"({"n":1})") {
      // A timer suspends the coroutine without blocking its thread, so a reader that did not wait
      // for the dispatch would have 150 ms in which to start the next one.
      asio::steady_timer t(co_await asio::this_coro::executor, 150ms);
      co_await t.async_wait(asio::use_awaitable);
    }
    std::lock_guard l(seen->mutex);
    --seen->inside;
  };
  // The receiver is moved, so the writer task is its only consumer. The reader gets the writer
  // too, since the end of either concerns both.
  auto writer = realtime::WriterTask::spawn(std::move(receiver), *connected, realtime::TransportTimings{});
  realtime::spawn_realtime_reader(realtime::ReaderContext{h.app->handle(), h.state(), sender, "i"}, *connected, writer,
                                  realtime::TransportTimings{}, dispatch);
  ASSERT_TRUE(h.realtime_server.act({ServerAction::text(R"({"n":1})"), ServerAction::text(R"({"n":2})"),
                                     ServerAction::text(R"({"n":3})")}));
  auto wait_seen = [&](std::size_t n) {
    auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      {
        std::lock_guard l(seen->mutex);
        if (seen->texts.size() >= n) return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
  };
  // Each text is recorded under the same lock as most_inside. Once three texts are there, every
  // overlap among them has been counted, even if the last call is still open.
  ASSERT_TRUE(wait_seen(3));
  std::lock_guard l(seen->mutex);
  EXPECT_EQ(seen->texts, (std::vector<std::string>{R"({"n":1})", R"({"n":2})", R"({"n":3})"}));
  EXPECT_EQ(seen->most_inside, 1) << "a frame was handed over before the one before it was handled";
}


// The captures hand their chunks over on their own task's thread; the frames other senders put on the
// channel meanwhile go out too, and each sender's frames keep their order.
TEST(RealtimeTransport, ChunksHandedOverByATaskKeepTheirOrderBesideOtherSenders) {
  SessionHarness h;
  auto& app = h.app->app();
  auto origin = *websocket::parse_wss_origin(h.realtime_server.origin());
  auto connected = app.runtime().block_on(websocket::connect(
      app.runtime().io(), origin, "/v1/realtime?model=gpt-realtime-2.1-mini",
      websocket::ConnectOptions{"Bearer " + h.secrets->mint(), h.realtime_server.ca_file(), 5s}));
  ASSERT_TRUE(connected.has_value()) << connected.error();
  auto [sender, receiver] = realtime::ws_channel();
  auto writer = realtime::WriterTask::spawn(std::move(receiver), *connected, realtime::TransportTimings{});
  constexpr int kEach = 300;
  // Captures nothing and takes the sender as a parameter, so the coroutine keeps its own copy and
  // does not depend on the lambda object. Refusals are counted and checked once on the test
  // thread.
  auto capture = [](realtime::WsSender s) -> asio::awaitable<int> {
    int refused = 0;
    for (int i = 0; i < kEach; ++i) {
      if (!s.hand_over(realtime::WsMessage::text_frame(R"({"chunk":)" + std::to_string(i) + "}"))) ++refused;
      // Now and then the task lets the writer's own completions run, as a capture does between chunks.
      if (i % 7 == 0) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    co_return refused;
  };
  // From here two senders work at once: the coroutine on the runtime and the loop below on the
  // test thread.
  auto handed = asio::co_spawn(app.runtime().executor(), capture(sender), asio::use_future);
  for (int i = 0; i < kEach; ++i) EXPECT_TRUE(sender.send(realtime::WsMessage::text_frame(R"({"other":)" + std::to_string(i) + "}")));
  // Blocks until the coroutine has finished and rethrows whatever it threw. Zero means no chunk
  // was refused.
  EXPECT_EQ(handed.get(), 0);
  std::vector<std::string> chunks, others;
  ASSERT_TRUE(test::wait_until(
      [&] {
        // Each poll sorts the full list of frames again, so results of the previous poll must go
        // or they would be counted twice.
        chunks.clear();
        others.clear();
        const auto conns = h.realtime_server.connections();
        for (const auto& f : conns.back().frames) {
          if (f.kind != ClientFrameKind::text) continue;
          (f.payload.starts_with(R"({"chunk")") ? chunks : others).push_back(f.payload);
        }
        return chunks.size() + others.size() >= 2 * kEach;
      },
      10s));
  ASSERT_EQ(chunks.size(), static_cast<std::size_t>(kEach));
  ASSERT_EQ(others.size(), static_cast<std::size_t>(kEach));
  // Order is checked within each sender only; how the two streams mix depends on timing and is
  // left open.
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(chunks[static_cast<std::size_t>(i)], R"({"chunk":)" + std::to_string(i) + "}");
    EXPECT_EQ(others[static_cast<std::size_t>(i)], R"({"other":)" + std::to_string(i) + "}");
  }
  // No reader was started and the record does not know this connection, so the test has to end the
  // writer and drop the socket itself.
  writer->abort();
  (*connected)->drop();
}

// The heartbeat waits on the session's clock: with a manual clock, Pings and the timeout come when the
// clock is moved, whatever real time does, and while a read is in flight.
TEST(RealtimeTransport, TheHeartbeatKeepsTheSessionClock) {
  SessionHarness h;
  h.realtime_server.set_behaviour(RealtimeBehaviour{.answer_pings = false});
  auto& app = h.app->app();
  auto origin = *websocket::parse_wss_origin(h.realtime_server.origin());
  auto connected = app.runtime().block_on(websocket::connect(
      app.runtime().io(), origin, "/v1/realtime?model=gpt-realtime-2.1-mini",
      websocket::ConnectOptions{"Bearer " + h.secrets->mint(), h.realtime_server.ca_file(), 5s}));
  ASSERT_TRUE(connected.has_value()) << connected.error();
  auto clock = std::make_shared<ManualClock>();
  // A record of its own, separate from the harness's, because the manual clock is handed over when
  // the state is built.
  auto state = std::make_shared<realtime::RealtimeState>(clock);
  auto [sender, receiver] = realtime::ws_channel();
  {
    auto lock = state->lock();
    (*lock)->active = true;
    (*lock)->writer = sender;
  }
  const realtime::TransportTimings timings{10s, 20s, 2s};
  auto writer = realtime::WriterTask::spawn(std::move(receiver), *connected, timings);
  realtime::spawn_realtime_reader(realtime::ReaderContext{h.app->handle(), state, sender, "i"}, *connected, writer, timings);
  // The reader has reached its next tick once the clock holds its call.
  auto tick_pending = [&] {
    // The deadline uses the real clock, since the manual one stands still while the test waits for
    // the reader.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (clock->waiting() == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  };
  auto ping_count = [&] {
    std::size_t n = 0;
    for (const auto& c : h.realtime_server.connections())
      for (const auto& f : c.frames) n += f.kind == ClientFrameKind::ping;
    return n;
  };

  // The clock may move only once the reader waits on it. Moved earlier, the next tick would not
  // fall on the seconds counted below.
  ASSERT_TRUE(tick_pending());
  // The tick is due at 10 s: the first step stops at 9 s and the second reaches it.
  clock->advance(9s);
  clock->advance(1s);
  ASSERT_TRUE(h.realtime_server.wait_until([](const auto& conns) {
    for (const auto& c : conns)
      for (const auto& f : c.frames)
        if (f.kind == ClientFrameKind::ping) return true;
    return false;
  }));
  EXPECT_EQ(ping_count(), 1u);
  // Ten seconds on, the Ping is still within its limit: no second Ping, no end.
  ASSERT_TRUE(tick_pending());
  // The clock now reads 20 s and the Ping is 10 s old, half its 20 s limit.
  clock->advance(10s);
  ASSERT_TRUE(tick_pending());
  EXPECT_EQ(ping_count(), 1u);
  EXPECT_TRUE(h.captured->containing("[realtime][transport] disconnected").empty());
  // Twenty seconds after it, the unanswered Ping ends the connection.
  clock->advance(10s);
  // At 30 s the Ping is exactly 20 s old, so reaching the limit is enough; it need not be
  // exceeded.
  ASSERT_TRUE(h.wait_for_log("[realtime][transport] disconnected reason=heartbeat_timeout"));
  EXPECT_EQ(ping_count(), 1u);
  auto lock = state->lock();
  EXPECT_FALSE((*lock)->active);
  EXPECT_FALSE((*lock)->writer.has_value());
}

}  // namespace
}  // namespace vrix
