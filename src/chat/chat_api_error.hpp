#pragma once
// The one error text of a service reply whose status is outside 200–299, as every AI request of the
// program returns it to the pages.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/async/asio.hpp"
#include "base/http.hpp"

namespace vrix::chat {

// The code is the body's JSON string "code", else an "x-error-code" header of visible ASCII (and
// tabs), else none; the message is the body's JSON string "message":
//   "{code}: {message} ({status})", "{code} ({status})", or "Chat API error: {status} — {body}"
// with the first 500 characters of the body. Any thread; never fails.
std::string chat_api_error_text(int status, const http::Headers& headers, std::string_view body);

// The same for a reply read whole.
std::string map_chat_api_error(const http::Response& response);

// The body as text: decoded from the charset its Content-Type declares (UTF-8 when none is given
// or the name is unknown), each undecodable byte sequence replaced by U+FFFD.
std::string decode_body_text(const http::Headers& headers, std::string_view body);

// The same for a reply whose body is still arriving. A service that refuses a request may still
// send an endless or huge body: at most `max_bytes` are read, for at most `max_time`, and what
// arrived by then is the body (a body that cannot be read counts as empty). Runs on the caller's
// executor.
asio::awaitable<std::string> map_chat_api_error(http::BodyStream& response, std::size_t max_bytes,
                                                std::chrono::milliseconds max_time);

}  // namespace vrix::chat
