/*
 * Turns one HTTP exchange into either a secret or an error text. The coroutine at the end drives
 * the helpers above it: it builds the body, opens the exchange, reads the reply only after a
 * success status, then parses it and searches it for the secret. A stage that fails logs its own
 * outcome and returns at once, so the log tells which stage it was while the caller gets just a
 * text. Log lines carry sizes, flags, statuses, times and listed codes, not the token, the
 * instructions or the secret.
 */
#include "realtime/mint.hpp"

#include <algorithm>
#include <array>

#include "account/service_api.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace vrix::realtime {

namespace {

constexpr std::string_view kLogTarget = "app_lib::realtime";

// Matched exactly, case included. A code listed here reaches the caller verbatim, and one that
// isn't is logged as UNKNOWN. The array size has to grow with the list.
constexpr std::array<std::string_view, 10> kServiceCodes = {
    "FORBIDDEN",
    "UNAUTHORIZED",
    "VALIDATION_ERROR",
    "PAYLOAD_TOO_LARGE",
    "RATE_LIMIT_EXCEEDED",
    "INTERNAL_SERVER_ERROR",
    "OPENAI_ACCESS_FORBIDDEN",
    "OPENAI_API_KEY_UNAUTHORIZED",
    "OPENAI_QUOTA_EXCEEDED",
    "OPENAI_REALTIME_SESSION_ERROR",
};

// The view returned points into the table above, not into the header, so it stays valid after the
// header is gone.
std::optional<std::string_view> known_code(const std::optional<std::string>& header) {
  if (!header || header->empty()) return std::nullopt;
  bool printable = std::all_of(header->begin(), header->end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
  if (!printable) return std::nullopt;
  auto it = std::find(kServiceCodes.begin(), kServiceCodes.end(), *header);
  if (it == kServiceCodes.end()) return std::nullopt;
  return *it;
}

// Whole milliseconds, truncated: 1999 µs gives 1. The steady clock keeps wall-clock changes out of
// the figure.
long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

std::optional<std::string> usable_reservation(const MintedSecret& minted) {
  if (!minted.reservation_id || minted.reservation_id->empty()) return std::nullopt;
  return minted.reservation_id;
}

std::string realtime_session_body(const std::optional<std::string>& instructions, const std::optional<std::string>& purpose) {
  // Keys are assigned in alphabetical order, so a new one belongs at its alphabetical place.
  json::Value body = json::Value::object();
  body["input_audio_format"] = "pcm16";
  if (instructions && !instructions->empty()) body["instructions"] = *instructions;
  body["model"] = std::string(kRealtimeModel);
  body["output_audio_format"] = "pcm16";
  if (purpose && !purpose->empty()) body["purpose"] = *purpose;
  body["voice"] = "alloy";
  return json::write(body);
}

std::optional<std::string> client_secret_of(const json::Value& reply) {
  // The order decides which value wins, and the first that resolves is final.
  // {"client_secret":{"value":"abc"}} gives abc at the third pointer;
  // {"session":{"client_secret":""},"client_secret":"abc"} stops at the second and gives none.
  for (const char* p : {"/session/client_secret/value", "/session/client_secret", "/client_secret/value", "/client_secret"}) {
    json::Value::json_pointer ptr(p);
    // A pointer through a value that is not an object (or an array) does not resolve.
    bool resolves = false;
    try {
      resolves = reply.contains(ptr);
    } catch (const std::exception&) {
      resolves = false;
    }
    if (!resolves) continue;
    const auto& v = reply[ptr];
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) return v.get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

std::string mint_rejection_text(int status, const std::optional<std::string>& error_code) {
  // Status 429 with RATE_LIMIT_EXCEEDED gives that code alone; without a listed code, the text
  // names the status instead.
  if (auto code = known_code(error_code)) return std::string(*code);
  return "Realtime session request failed: " + http::status_text(status);
}

// Parameters are taken by value because the coroutine's frame must own them across its
// suspensions.
asio::awaitable<Result<MintedSecret>> fetch_realtime_ephemeral_token(std::shared_ptr<http::Engine> http, std::string base_url,
                                                                     std::string token, std::optional<std::string> instructions,
                                                                     std::optional<std::string> purpose,
                                                                     std::optional<std::chrono::milliseconds> limit) {
  http::Client client(std::move(http), http::Limits{.total = limit});
  http::Request req;
  req.method = "POST";
  req.url = base_url + std::string(kRealtimeSessionRoute);
  req.headers = {account::authorization_header(token), account::content_type_json_header(), account::app_client_header()};
  req.body = realtime_session_body(instructions, purpose);
  // Checked first so that the UTF-16 count is skipped when info is off. The body size is read here
  // because the request is moved away below.
  if (log::enabled(log::Level::info))
    log::info(kLogTarget, "[realtime][start] stage=mint outcome=started instructions_utf16={} request_bytes={}",
              instructions ? text::utf16_length(*instructions) : 0, req.body->size());
  const auto started = std::chrono::steady_clock::now();

  auto opened = co_await client.open_detailed(std::move(req));
  if (!opened) {
    log::warn(kLogTarget, "[realtime][start] stage=mint outcome=transport_failed timeout={} connect={} elapsed_ms={}",
              opened.error().timeout, opened.error().connect, elapsed_ms(started));
    co_return fail(std::move(opened.error().text));
  }
  auto& stream = **opened;
  const int status = stream.status();
  if (!stream.success()) {
    // The raw header goes to the caller's text, which filters it again; the log gets only the
    // filtered code.
    auto header = http::find_header(stream.headers(), "x-error-code");
    auto code = known_code(header);
    log::warn(kLogTarget, "[realtime][start] stage=mint outcome=rejected status={} code={} elapsed_ms={}", status,
              code ? *code : std::string_view("UNKNOWN"), elapsed_ms(started));
    co_return fail(mint_rejection_text(status, header));
  }
  // A success status doesn't settle it: the body can still fail or time out while it is read.
  auto body = co_await stream.read_all_detailed();
  if (!body) {
    log::warn(kLogTarget, "[realtime][start] stage=mint outcome=body_read_failed status={} timeout={} elapsed_ms={}", status,
              body.error().timeout, elapsed_ms(started));
    co_return fail(std::move(body.error().text));
  }
  auto parsed = json::parse(*body);
  if (!parsed) {
    log::warn(kLogTarget, "[realtime][start] stage=mint outcome=invalid_json status={} elapsed_ms={}", status, elapsed_ms(started));
    co_return fail(std::string(kInvalidSessionJson));
  }
  const json::Value& reply = parsed->value;
  auto secret = client_secret_of(reply);
  if (!secret) {
    log::warn(kLogTarget, "[realtime][start] stage=mint outcome=missing_secret elapsed_ms={}", elapsed_ms(started));
    co_return fail(std::string(kMissingClientSecret));
  }
  MintedSecret minted{std::move(*secret), std::nullopt};
  // The reservation is optional: a missing id, or a number such as 42, leaves it absent and the
  // mint still succeeds.
  if (reply.is_object()) {
    auto it = reply.find("reservationId");
    if (it != reply.end() && it->is_string()) minted.reservation_id = it->get<std::string>();
  }
  log::info(kLogTarget, "[realtime][start] stage=mint outcome=ready elapsed_ms={}", elapsed_ms(started));
  co_return minted;
}

}  // namespace vrix::realtime
