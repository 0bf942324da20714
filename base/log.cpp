#include "base/log.hpp"

#include <cstdio>
#include <ctime>

namespace vrix::log {

namespace {
struct LoggerState {
  std::mutex mutex;
  Console console = Console::stdout_stream;
  std::shared_ptr<Sink> sink;
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

LoggerState& state() {
  static LoggerState s;
  return s;
}
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
  }
  return "INFO";
}

std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                        std::string_view message) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, target, level_name(level), message);
}

void set_console(Console console) {
  std::lock_guard l(state().mutex);
  state().console = console;
}

void set_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard l(state().mutex);
  state().sink = std::move(sink);
}

void set_time_source(std::function<std::chrono::system_clock::time_point()> now) {
  std::lock_guard l(state().mutex);
  state().now = now ? std::move(now) : [] { return std::chrono::system_clock::now(); };
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  auto& s = state();
  std::lock_guard l(s.mutex);
  auto when = s.now();
  std::string line = format_line(when, target, level, message);
  if (s.console != Console::none) {
    std::FILE* out = s.console == Console::stdout_stream ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
  }
  if (s.sink) s.sink->write(when, line);
}

}  // namespace vrix::log
