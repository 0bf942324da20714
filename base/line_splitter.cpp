/*
 * `push` admits a piece in three stages: the total cap, the line cap under `refuse`, then the
 * append, where `drop` cuts long lines out. `next` only moves `start_` forward; the consumed bytes
 * are erased by a later `push`, or by `next` once the buffer is used up. `tail_` carries the
 * unfinished line's length from one `push` to the next, and `scanned_` spares `next` a second
 * search of the same bytes.
 */
#include "base/line_splitter.hpp"

#include <algorithm>
#include <limits>

#include "base/text.hpp"

namespace vrix {

LineSplitter::Push LineSplitter::push(std::string_view piece) {
  // Subtracting on the right keeps the sum from wrapping around for a huge piece.
  if (piece.size() > max_buffered_ || buffered() > max_buffered_ - piece.size()) return Push::buffer_full;
  if (max_line_ != std::numeric_limits<std::size_t>::max() && over_long_ == OverLong::refuse) {
    for (std::size_t from = 0;;) {
      const auto at = piece.find('\n', from);
      // With `max_line_` 5 and `tail_` 3, the piece "abc\n" gives 3 + 3 = 6 and is refused before
      // a byte of it is appended.
      const std::size_t length = tail_ + ((at == std::string_view::npos ? piece.size() : at) - from);
      if (length > max_line_) return Push::line_too_long;
      if (at == std::string_view::npos) {
        tail_ = length;
        break;
      }
      tail_ = 0;
      from = at + 1;
    }
  }
  // Drop the consumed front before growing, so the buffer stays within the cap plus one piece.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  if (max_line_ == std::numeric_limits<std::size_t>::max() || over_long_ == OverLong::refuse) {
    buffer_.append(piece);
    return Push::ok;
  }
  for (std::size_t from = 0; from < piece.size();) {
    const auto at = piece.find('\n', from);
    const std::size_t end = at == std::string_view::npos ? piece.size() : at;
    if (skipping_) {
      if (at == std::string_view::npos) return Push::ok;
      skipping_ = false;
      from = at + 1;
      continue;
    }
    if (tail_ + (end - from) > max_line_) {
      // The start of the line may already be buffered: it holds no line feed and ends the buffer.
      buffer_.resize(buffer_.size() - tail_);
      // `next` may already have searched the bytes just cut off. Left past the new end, `scanned_`
      // would make it skip bytes appended later and miss their line feed.
      scanned_ = std::min(scanned_, buffer_.size());
      tail_ = 0;
      skipping_ = true;
      ++dropped_;
      // `from` has not moved, so the skipping branch above now looks for this same line's feed.
      continue;
    }
    if (at == std::string_view::npos) {
      buffer_.append(piece.substr(from));
      tail_ += end - from;
      return Push::ok;
    }
    buffer_.append(piece.substr(from, at + 1 - from));
    tail_ = 0;
    from = at + 1;
  }
  return Push::ok;
}

std::string LineSplitter::Line::decoded() const { return utf8 ? text : text::to_valid_utf8(text); }

std::optional<LineSplitter::Line> LineSplitter::next() {
  const auto at = buffer_.find('\n', start_ + scanned_);
  if (at == std::string::npos) {
    scanned_ = buffer_.size() - start_;
    return std::nullopt;
  }
  Line line;
  line.text.assign(buffer_, start_, at - start_);
  line.utf8 = text::is_valid_utf8(line.text);
  start_ = at + 1;
  scanned_ = 0;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return line;
}

}  // namespace vrix
