#pragma once
// A log sink that keeps every line, so tests can count the exact lines a component wrote.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace vrix::test {

class LogLines final : public log::Sink {
 public:
  void write(std::chrono::system_clock::time_point, std::string_view line) override {
    std::lock_guard l(mutex_);
    lines_.emplace_back(line);
  }
  // Lines of `target` at `level` ("INFO", "WARN", "ERROR") whose message is exactly `message`.
  std::size_t count(std::string_view level, std::string_view message, std::string_view target = "app_lib::realtime") const {
    std::string needle = "[" + std::string(target) + "][" + std::string(level) + "] " + std::string(message);
    std::lock_guard l(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_)
      if (line.ends_with(needle)) ++n;
    return n;
  }
  // The messages of `target` in order, without the bracketed prefix.
  std::vector<std::string> messages(std::string_view target = "app_lib::realtime") const {
    std::string tag = "[" + std::string(target) + "][";
    std::vector<std::string> out;
    std::lock_guard l(mutex_);
    for (const auto& line : lines_) {
      auto at = line.find(tag);
      if (at == std::string::npos) continue;
      auto close = line.find("] ", at + tag.size());
      if (close != std::string::npos) out.push_back(line.substr(close + 2));
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vrix::test
