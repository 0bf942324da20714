#pragma once
// Cuts a byte stream that arrives in arbitrary pieces (a streamed HTTP body of server-sent events)
// into lines at each line feed, keeping the bytes of an unfinished line until the rest arrives. A
// piece may end anywhere: inside a UTF-8 sequence, inside a field name, on either side of the line
// feed. Whole lines are checked as UTF-8 only once they are complete, so a character cut between
// two pieces is never mistaken for a malformed one.
//
// Two caps keep a peer from growing the buffer without end: the unconsumed bytes as a whole (`push`
// refuses a piece that would make them more than the cap, before any line is cut, so a stream of
// many short lines held back by a slow reader is bounded too), and optionally the length of any one
// line, complete or still arriving. What happens to a line past the line cap is the reader's
// policy: either the stream is refused (the splitter is spent), or that one line is dropped whole,
// bytes already buffered and bytes still to come up to its line feed, and the lines after it are
// cut as usual.
//
// Not thread-safe; one reader owns it.
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vrix {

class LineSplitter {
 public:
  enum class OverLong {
    refuse,  // `push` answers line_too_long and the splitter is spent
    drop,    // the line is skipped whole; `dropped()` counts such lines
  };

  explicit LineSplitter(std::size_t max_buffered, std::size_t max_line = std::numeric_limits<std::size_t>::max(),
                        OverLong over_long = OverLong::refuse)
      : max_buffered_(max_buffered), max_line_(max_line), over_long_(over_long) {}

  enum class Push {
    ok,
    // The unconsumed bytes would pass the cap; the piece was dropped.
    buffer_full,
    // A line (its bytes without the line feed) passed the line cap; the splitter is spent.
    line_too_long,
  };
  // Appends a piece.
  [[nodiscard]] Push push(std::string_view piece);

  struct Line {
    std::string text;  // the line's bytes without its line feed
    bool utf8 = true;  // false when the bytes are not well-formed UTF-8

    // The line as text: its bytes, each malformed sequence replaced by U+FFFD.
    std::string decoded() const;
  };
  // The next complete line, taken out of the buffer; nothing until a line feed has arrived.
  std::optional<Line> next();

  // Bytes received and not yet taken as lines.
  std::size_t buffered() const { return buffer_.size() - start_; }
  bool empty() const { return buffered() == 0; }
  // Lines dropped for passing the line cap (policy `drop`).
  std::size_t dropped() const { return dropped_; }

 private:
  std::size_t max_buffered_;
  std::size_t max_line_;
  OverLong over_long_;
  bool skipping_ = false;    // inside a dropped line, until its line feed
  std::size_t dropped_ = 0;
  std::string buffer_;
  std::size_t start_ = 0;    // the consumed bytes at the buffer's front, dropped in bulk
  std::size_t scanned_ = 0;  // bytes after `start_` known to hold no line feed
  std::size_t tail_ = 0;     // bytes of the line still arriving (after the last line feed pushed)
};

}  // namespace vrix
