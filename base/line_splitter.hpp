#pragma once
// Cuts a byte stream that arrives in arbitrary pieces (a streamed HTTP body of server-sent events)
// into lines at each line feed, keeping the bytes of an unfinished line until the rest arrives. A
// piece may end anywhere: inside a UTF-8 sequence, inside a field name, on either side of the line
// feed. Whole lines are checked as UTF-8 only once they are complete, so a character cut between
// two pieces is never mistaken for a malformed one.
//
// The unconsumed bytes are capped: `push` refuses a piece that would make them more than the cap,
// before any line is cut, so a peer that never sends a line feed cannot grow the buffer past it.
//
// Not thread-safe; one reader owns it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vrix {

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_buffered) : max_buffered_(max_buffered) {}

  // Appends a piece. False, with the piece dropped, when the unconsumed bytes would exceed the cap.
  [[nodiscard]] bool push(std::string_view piece);

  struct Line {
    std::string text;  // the line's bytes without its line feed
    bool utf8 = true;  // false when the bytes are not well-formed UTF-8
  };
  // The next complete line, taken out of the buffer; nothing until a line feed has arrived.
  std::optional<Line> next();

  // Bytes received and not yet taken as lines.
  std::size_t buffered() const { return buffer_.size() - start_; }
  bool empty() const { return buffered() == 0; }

 private:
  std::size_t max_buffered_;
  std::string buffer_;
  std::size_t start_ = 0;  // the consumed bytes at the buffer's front, dropped in bulk
  std::size_t scanned_ = 0;  // bytes after `start_` known to hold no line feed
};

}  // namespace vrix
