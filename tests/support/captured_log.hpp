#pragma once
// A log sink that keeps every line written while it is installed, for tests that check log lines.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace vrix::test {

class LogCapture final : public log::Sink {
 public:
  void write(std::chrono::system_clock::time_point, std::string_view line) override {
    std::lock_guard l(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard l(mutex_);
    return lines_;
  }
  // The messages (the text after "[date][time][target][LEVEL] ") of the lines with `target`.
  std::vector<std::string> messages_of(std::string_view target) const {
    std::string tag = "[" + std::string(target) + "]";
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      auto at = line.find(tag);
      if (at == std::string::npos) continue;
      auto end = line.find("] ", at + tag.size());
      if (end != std::string::npos) out.push_back(line.substr(end + 2));
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vrix::test
