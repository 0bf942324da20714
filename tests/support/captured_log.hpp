#pragma once
// A log sink that keeps every line written while it is installed, for tests that check log lines:
// all of them, those containing a text, the messages of one target, or how often a target wrote an
// exact message at a level.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace vrix::test {

class CapturedLog final : public log::Sink {
 public:
  // Most counting tests look at the realtime layer's lines.
  static constexpr std::string_view kRealtimeTarget = "app_lib::realtime";

  void write(std::chrono::system_clock::time_point, std::string_view line) override {
    std::lock_guard l(mutex_);
    lines_.emplace_back(line);
  }
  void clear() {
    std::lock_guard l(mutex_);
    lines_.clear();
  }
  std::vector<std::string> lines() const {
    std::lock_guard l(mutex_);
    return lines_;
  }
  // The whole lines that contain `part`, in order.
  std::vector<std::string> containing(std::string_view part) const {
    std::vector<std::string> out;
    for (auto& line : lines())
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  // The messages (the text after "[date][time][target][LEVEL] ") of the lines of `target`, in order.
  std::vector<std::string> messages(std::string_view target = kRealtimeTarget) const {
    std::string tag = "[" + std::string(target) + "][";
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      auto at = line.find(tag);
      if (at == std::string::npos) continue;
      auto close = line.find("] ", at + tag.size());
      if (close != std::string::npos) out.push_back(line.substr(close + 2));
    }
    return out;
  }
  // Lines of `target` at `level` ("INFO", "WARN", "ERROR") whose message is exactly `message`.
  std::size_t count(std::string_view level, std::string_view message, std::string_view target = kRealtimeTarget) const {
    std::string needle = "[" + std::string(target) + "][" + std::string(level) + "] " + std::string(message);
    std::size_t n = 0;
    for (const auto& line : lines())
      if (line.ends_with(needle)) ++n;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vrix::test
