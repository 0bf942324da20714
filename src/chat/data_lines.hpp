#pragma once
// The data lines of a server-sent event stream, as every AI reply of the service is read: the body
// is cut at line feeds on its bytes, each whole line is decoded as UTF-8 (malformed sequences become
// U+FFFD, so a character split between two pieces stays whole) and trimmed of white space, and only
// the payload after "data: " (the word, a colon and one blank) counts. Other lines (empty ones,
// "event:", "id:", comments, "data:" without the blank) are skipped.
//
// A line longer than 1 MiB is dropped whole, like a line whose payload does not parse: the reader
// never holds more than that line's worth of unread text. Not thread-safe; one reader owns it.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/line_splitter.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/async/asio.hpp"

namespace vrix::chat {

inline constexpr std::size_t kMaxStreamLine = 1024 * 1024;
inline constexpr std::string_view kDataPrefix = "data: ";

class DataLines {
 public:
  DataLines() : lines_(kMaxStreamLine + kSlice + 1, kMaxStreamLine, LineSplitter::OverLong::drop) {}

  // Feeds one piece of the body; `on_payload(std::string_view)` is called for each data payload in
  // order and returns true to stop reading. True when it did stop (the rest is left unread).
  template <class OnPayload>
  bool feed(std::string_view piece, OnPayload&& on_payload) {
    // In slices, so the buffer never holds more than one line and one slice.
    for (std::size_t at = 0; at < piece.size(); at += kSlice) {
      (void)lines_.push(piece.substr(at, std::min(kSlice, piece.size() - at)));
      while (auto line = lines_.next()) {
        const std::string decoded = line->decoded();
        const std::string_view trimmed = text::trim_white_space(decoded);
        if (!trimmed.starts_with(kDataPrefix)) continue;
        if (on_payload(trimmed.substr(kDataPrefix.size()))) return true;
      }
    }
    return false;
  }

  // Lines dropped for their length so far.
  std::size_t dropped() const { return lines_.dropped(); }

 private:
  static constexpr std::size_t kSlice = 64 * 1024;
  LineSplitter lines_;
};

// Reads the rest of `stream` without a time limit of its own, handing each data payload to
// `on_payload` until it returns true or the body ends; a body error fails with the client's text.
template <class OnPayload>
asio::awaitable<Result<void>> read_data_lines(http::BodyStream& stream, OnPayload on_payload) {
  DataLines lines;
  for (;;) {
    auto piece = co_await stream.next_until(std::nullopt);
    if (!piece) co_return fail(std::move(piece.error().text));
    if (piece->kind != http::BodyStream::Piece::Kind::data) co_return Result<void>{};
    if (lines.feed(piece->bytes, on_payload)) co_return Result<void>{};
  }
}

}  // namespace vrix::chat
