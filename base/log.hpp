#pragma once
// The program's logger. Lines look like
//   [2025-03-14][08:05:09][app_lib::shortcuts][WARN] message
// (UTC date, UTC time, target, level), level Info and above. Targets are module paths such as
// `app_lib` or `app_lib::realtime`. Lines go to standard output (standard error in headless mode,
// whose standard output carries the protocol) and to the file sink when one is installed.
//
// Threads: any. A line is written whole under the logger's one lock, so `write` waits for the
// console and the sink's write of any line before it; the settings below are for start-up and tests.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vrix::log {

enum class Level { trace, debug, info, warn, error };

std::string_view level_name(Level level);

// A message is kept to this many bytes (cut at a character's start, the number of bytes cut noted).
inline constexpr std::size_t kMaxMessageBytes = 4096;

// One formatted line without its newline; control characters escaped, the message cut to its cap.
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                        std::string_view message);

// Where lines go besides the console. The file sink with its rotation implements this.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::chrono::system_clock::time_point when, std::string_view line) = 0;
};

enum class Console { stdout_stream, stderr_stream, none };

// Process-wide settings of the logger (the logger is, with the state registry, the only global).
void set_console(Console console);
void set_sink(std::shared_ptr<Sink> sink);
// For tests: a time source other than the system clock.
void set_time_source(std::function<std::chrono::system_clock::time_point()> now);

void write(Level level, std::string_view target, std::string_view message);

inline bool enabled(Level level) { return level >= Level::info; }

template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::debug)) write(Level::debug, target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace vrix::log
