#include "base/line_splitter.hpp"

#include <limits>

#include "base/text.hpp"

namespace vrix {

LineSplitter::Push LineSplitter::push(std::string_view piece) {
  if (piece.size() > max_buffered_ || buffered() > max_buffered_ - piece.size()) return Push::buffer_full;
  if (max_line_ != std::numeric_limits<std::size_t>::max()) {
    for (std::size_t from = 0;;) {
      const auto at = piece.find('\n', from);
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
  buffer_.append(piece);
  return Push::ok;
}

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
