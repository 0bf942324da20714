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

namespace {

// Control characters are written escaped, so no field can end a line or forge the next one: line
// feed as \n, the other C0 controls and DEL as \xHH, the C1 controls (U+0080 to U+009F, NEXT LINE
// among them) as \u{HH}. Every other byte stands as it is.
std::string escape_controls(std::string_view text) {
  auto plain = [](unsigned char c) { return c >= 0x20 && c != 0x7f; };
  bool clean = true;
  for (std::size_t i = 0; i < text.size() && clean; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!plain(c) || (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
                      static_cast<unsigned char>(text[i + 1]) >= 0x80))
      clean = false;
  }
  if (clean) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xc2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        out += fmt::format("\\u{{{:02x}}}", next);
        ++i;
        continue;
      }
    }
    if (plain(c)) out += static_cast<char>(c);
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += fmt::format("\\x{:02x}", c);
  }
  return out;
}

// A message past the cap, cut at a character's start (a peer's error text can be megabytes long, and
// each such line would otherwise rotate the log by itself).
std::string cut_message(std::string_view message) {
  if (message.size() <= kMaxMessageBytes) return std::string(message);
  std::size_t end = kMaxMessageBytes;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  return fmt::format("{}… ({} bytes cut)", message.substr(0, end), message.size() - end);
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                        std::string_view message) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, escape_controls(target), level_name(level),
                     escape_controls(cut_message(message)));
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
