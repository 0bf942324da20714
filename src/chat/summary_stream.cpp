/*
 * Collects the answer text of a streamed completion into one string. read_summary_stream pushes
 * body pieces into a CompletionStream, which cuts them into lines and appends each text delta,
 * until [DONE] or the end of the body.
 */
#include "chat/summary_stream.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"

namespace vrix::chat {

bool CompletionStream::push(std::string_view piece) {
  if (done_) return true;
  pending_.append(piece);
  std::size_t start = 0;
  for (std::size_t lf; !done_ && (lf = pending_.find('\n', start)) != std::string::npos; start = lf + 1)
    line(std::string_view(pending_).substr(start, lf - start));
  // Drops the lines already read and keeps the unfinished tail: after "data: x\nda" only "da"
  // stays, to be completed by the next piece.
  pending_.erase(0, start);
  return done_;
}

// raw is a view into pending_, so this method must not change that buffer.
void CompletionStream::line(std::string_view raw) {
  const std::string decoded = text::to_valid_utf8(raw);
  std::string_view l = text::trim_white_space(decoded);
  constexpr std::string_view prefix = "data: ";
  if (!l.starts_with(prefix)) return;
  std::string_view payload = l.substr(prefix.size());
  if (payload == "[DONE]") {
    done_ = true;
    return;
  }
  auto parsed = json::parse(payload);
  if (!parsed) return;
  const json::Value& v = parsed->value;
  static const json::Value::json_pointer content("/choices/0/delta/content");
  if (!v.contains(content)) return;
  const json::Value& c = v.at(content);
  if (c.is_string()) text_ += c.get_ref<const std::string&>();
}

boost::asio::awaitable<Result<std::string>> read_summary_stream(http::BodyStream& response) {
  if (!response.success()) {
    auto body = co_await response.read_all();
    // If reading the error body fails too, an empty text stands in, so the status is still
    // reported.
    std::string text = text::to_valid_utf8(body ? *body : std::string());
    co_return fail(fmt::format("Note generation request failed: {} {}", http::status_text(response.status()),
                               text::truncate_scalars(text, 500)));
  }
  CompletionStream stream;
  for (;;) {
    auto piece = co_await response.next();
    if (!piece) co_return fail(piece.error());
    if (!*piece) break;
    if (stream.push(**piece)) break;
  }
  co_return stream.text();
}

}  // namespace vrix::chat
