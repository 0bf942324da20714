#pragma once
// The reader of a streamed chat completion ("data: {…}" lines of server-sent events) that the note
// summary and the document transcription share: the text deltas joined in arrival order.
#include <optional>
#include <string>
#include <string_view>

// Boost 1.74's Asio uses std::exchange without including <utility> under C++23; include it first.
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "base/http.hpp"
#include "base/result.hpp"

namespace vrix::chat {

// The lines of a completion stream as its pieces arrive. Lines are cut at line feeds on the raw
// bytes and decoded only when whole, so a character split between two network reads stays one
// character; bytes that are not UTF-8 become U+FFFD. Not thread-safe; one reader owns it.
class CompletionStream {
 public:
  // Takes a piece of the body; true once the "data: [DONE]" line has been read (later pieces are
  // then ignored).
  bool push(std::string_view piece);
  bool done() const { return done_; }
  // The "/choices/0/delta/content" strings so far. A last line without its line feed never counts.
  const std::string& text() const { return text_; }

 private:
  void line(std::string_view raw);
  std::string pending_;
  std::string text_;
  bool done_ = false;
};

// For a 2xx reply, the streamed text (possibly empty) up to "data: [DONE]" or the end of the body;
// a body that fails while it is read gives the HTTP client's text. For any other status, fails with
// "Note generation request failed: {status} {reason} {the body's first 500 characters}". Sets no
// time limit of its own: the client's limits hold. Runs on the caller's executor.
boost::asio::awaitable<Result<std::string>> read_summary_stream(http::BodyStream& response);

}  // namespace vrix::chat
