#pragma once
// What the capture tests share: a record prepared as a listen session's (active, with a writer channel)
// or as an audio check's, snapshots of it, the messages of its writer channel, and polling with a limit.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "realtime/realtime_state.hpp"
#include "wait.hpp"

namespace vrix::test {

struct CaptureRecord {
  std::shared_ptr<realtime::RealtimeState> record = std::make_shared<realtime::RealtimeState>();
  std::optional<realtime::WsReceiver> writer;

  void make_listen_record() {
    auto [tx, rx] = realtime::ws_channel();
    writer.emplace(std::move(rx));
    auto lock = record->lock();
    (*lock)->active = true;
    (*lock)->writer = tx;
  }
  void make_check_record() {
    auto lock = record->lock();
    (*lock)->active = true;
    (*lock)->audio_check = realtime::AudioCheckStatus{.active = true};
  }
  realtime::RealtimeRecord snapshot() {
    auto lock = record->lock();
    EXPECT_TRUE(lock.has_value());
    return lock ? **lock : realtime::RealtimeRecord{};
  }
  bool ended() {
    auto lock = record->lock();
    return !lock || (*lock)->capture_ended;
  }
  // Every message put on the writer channel so far.
  std::vector<realtime::WsMessage> drain() {
    std::vector<realtime::WsMessage> out;
    while (auto m = writer->try_recv()) out.push_back(std::move(*m));
    return out;
  }
};

}  // namespace vrix::test
