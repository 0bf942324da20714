/*
 * Exercises how the end of an audio capture is written into the shared realtime record, and the
 * channel that carries websocket messages. Each capture takes a generation number from the record;
 * a failure report or guard bearing an older number must leave the record alone, so a late ending
 * cannot disturb a newer capture. The helpers set up the record, copy it out under its lock, or
 * poison that lock. The channel tests check delivery order and how each side learns that the other
 * has gone.
 */
#include "realtime/capture_end_guard.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vrix::realtime {
namespace {

std::shared_ptr<RealtimeState> record_with(bool active, std::optional<AudioCheckStatus> check) {
  auto state = std::make_shared<RealtimeState>();
  // Locking can fail, so the result is dereferenced twice: once to reach the lock holder and once
  // more to reach the record.
  auto lock = state->lock();
  (*lock)->active = active;
  (*lock)->audio_check = check;
  return state;
}

// Copies the record under the lock and releases it on return, so the checks that follow run
// without holding it. The lock check is an EXPECT because ASSERT macros cannot be used in a
// function that returns a value.
RealtimeRecord snapshot(RealtimeState& state) {
  auto lock = state.lock();
  EXPECT_TRUE(lock.has_value());
  RealtimeRecord copy = **lock;
  return copy;
}

// Throws while the lock is held, so unwinding releases it during an exception and the state is
// marked as poisoned.
void poison(RealtimeState& state) {
  try {
    auto lock = state.lock();
    throw std::runtime_error("holder fails inside");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(state.poisoned());
}

const AudioCheckStatus kRunningCheck{.active = true, .received = true, .level = 0.3};

// The answer says whether the record belongs to an audio check, not whether something changed. A
// finished check therefore answers true yet keeps its status, and only a running one is stopped
// and marked failed. A listen session has no check and is left untouched.
TEST(FailAudioCheckCapture, AnswersAndChangesPerRecordKind) {
  struct Case {
    const char* name;
    bool active;
    std::optional<AudioCheckStatus> check;
    bool answer;
    bool active_after;
    std::optional<AudioCheckStatus> check_after;
  } cases[] = {
      {"listen session", true, std::nullopt, false, true, std::nullopt},
      {"running check", true, kRunningCheck, true, false,
       AudioCheckStatus{.active = false, .received = true, .level = 0.3, .failed = true}},
      {"finished check", false, AudioCheckStatus{.received = true}, true, false, AudioCheckStatus{.received = true}},
  };
  for (const auto& c : cases) {
    auto state = record_with(c.active, c.check);
    EXPECT_EQ(fail_audio_check_capture(*state), c.answer) << c.name;
    auto r = snapshot(*state);
    EXPECT_EQ(r.active, c.active_after) << c.name;
    EXPECT_EQ(r.audio_check, c.check_after) << c.name;
    EXPECT_FALSE(r.capture_ended) << c.name;
  }
}

// The second begin_capture makes the first number stale. Reporting with it still answers true, as
// the record is a check, but the running check goes on until the current number is used.
TEST(FailAudioCheckCapture, StaleGenerationAnswersButChangesNothing) {
  auto state = record_with(true, kRunningCheck);
  auto first = begin_capture(*state);
  auto second = begin_capture(*state);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, *first + 1);
  EXPECT_TRUE(fail_audio_check_capture(*state, *first));
  EXPECT_TRUE(snapshot(*state).active);
  EXPECT_EQ(snapshot(*state).audio_check, kRunningCheck);
  EXPECT_TRUE(fail_audio_check_capture(*state, *second));
  EXPECT_FALSE(snapshot(*state).active);
}

// A poisoned lock makes the queries answer false instead of throwing, while begin_capture passes
// the reason on as an error.
TEST(AudioCheckRecord, PoisonedRecordIsNeitherCheckNorFailed) {
  auto state = record_with(true, kRunningCheck);
  EXPECT_TRUE(is_audio_check_record(*state));
  EXPECT_FALSE(is_audio_check_record(*record_with(true, std::nullopt)));
  poison(*state);
  EXPECT_FALSE(is_audio_check_record(*state));
  EXPECT_FALSE(fail_audio_check_capture(*state));
  EXPECT_FALSE(begin_capture(*state).has_value());
  EXPECT_EQ(begin_capture(*state).error(), "poisoned lock: another task failed inside");
  { CaptureEndGuard guard(state); }  // must not throw or touch the record
}

// The work happens in the guard's destructor, hence the one-line scopes. Unlike
// fail_audio_check_capture, it leaves the record's own active flag as it was and changes only the
// check's.
TEST(CaptureEndGuard, MarksTheEndAndFailsOnlyAStillRunningCheck) {
  struct Case {
    const char* name;
    bool active;
    std::optional<AudioCheckStatus> check;
    std::optional<AudioCheckStatus> check_after;
  } cases[] = {
      {"listen session", true, std::nullopt, std::nullopt},
      {"stopped session", false, std::nullopt, std::nullopt},
      {"running check", true, kRunningCheck,
       AudioCheckStatus{.active = false, .received = true, .level = 0.3, .failed = true}},
      {"finished check keeps its failed flag", false, AudioCheckStatus{.received = true, .detected = true},
       AudioCheckStatus{.received = true, .detected = true}},
  };
  for (const auto& c : cases) {
    auto state = record_with(c.active, c.check);
    { CaptureEndGuard guard(state); }
    auto r = snapshot(*state);
    EXPECT_TRUE(r.capture_ended) << c.name;
    EXPECT_EQ(r.audio_check, c.check_after) << c.name;
    EXPECT_EQ(r.active, c.active) << c.name << ": the guard does not stop the record";
  }
}

TEST(CaptureEndGuard, GuardOfAnOlderCaptureLeavesTheNewOneAlone) {
  auto state = record_with(true, kRunningCheck);
  auto old_generation = *begin_capture(*state);
  {
    CaptureEndGuard old_guard(state, old_generation);
    // Starting the next capture while the old guard is still alive makes its number outdated by
    // the time its destructor runs.
    ASSERT_TRUE(begin_capture(*state));
  }
  auto r = snapshot(*state);
  EXPECT_FALSE(r.capture_ended);
  EXPECT_EQ(r.audio_check, kRunningCheck);
}

// If stopping set the counter back, a new capture could receive a number that an older guard still
// holds, and that guard would then end the wrong capture.
TEST(RealtimeRecord, ResetKeepsCountingGenerations) {
  auto state = record_with(true, kRunningCheck);
  auto g = *begin_capture(*state);
  {
    auto lock = state->lock();
    (*lock)->capture_ended = true;
    (*lock)->reset_for_stop();
  }
  auto r = snapshot(*state);
  EXPECT_FALSE(r.active);
  EXPECT_FALSE(r.capture_ended);
  EXPECT_FALSE(r.audio_check.has_value());
  EXPECT_EQ(r.capture_generation, g);
  EXPECT_EQ(*begin_capture(*state), g + 1);
}

TEST(WsChannel, PutsNeverWaitAndFailOnceTheReceiverIsGone) {
  auto [tx, rx] = ws_channel();
  WsSender copy = tx;
  EXPECT_TRUE(tx.send(WsMessage::text_frame("a")));
  EXPECT_TRUE(copy.send(WsMessage::close()));
  EXPECT_TRUE(copy.same_channel(tx));
  // ws_channel() makes a fresh channel here; it is just as empty as another could be, but it is
  // not the same one.
  EXPECT_FALSE(copy.same_channel(ws_channel().first)) << "identity, not content";
  EXPECT_EQ(rx.try_recv(), WsMessage::text_frame("a"));
  auto close = rx.try_recv();
  ASSERT_TRUE(close);
  EXPECT_TRUE(close->is_close());
  EXPECT_FALSE(rx.try_recv());
  rx.close();
  EXPECT_FALSE(tx.send(WsMessage::text_frame("late")));
}

TEST(WsChannel, ReceiverLearnsWhenTheLastSenderIsGone) {
  // The pair is kept whole so that its sender can be moved into the inner scope and end there; a
  // sender left in the pair would keep the channel open.
  auto channel = ws_channel();
  auto rx = std::move(channel.second);
  {
    auto tx = std::move(channel.first);
    WsSender copy = tx;
    copy.send(WsMessage::text_frame("x"));
    // Assigning a sender of the same channel drops one hold and takes another, and the count must
    // come out unchanged.
    tx = copy;
    EXPECT_FALSE(rx.senders_gone()) << "a copy is still held";
  }
  EXPECT_TRUE(rx.senders_gone());
  EXPECT_EQ(rx.try_recv(), WsMessage::text_frame("x")) << "what was put before the end is still delivered";
  EXPECT_FALSE(rx.try_recv());
}

}  // namespace
}  // namespace vrix::realtime
