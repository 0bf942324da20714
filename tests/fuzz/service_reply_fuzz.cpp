// Bodies of the product service's replies, through the readers the program applies to them: the
// session user, the refreshed and exchanged tokens, the realtime secret, the usage report's
// acknowledgement, the error text of a refused AI request, a chat record, the context summary, the
// question-detection answer and the listen context.
#include "account/session_user.hpp"
#include "account/sign_in.hpp"
#include "account/url_query.hpp"
#include "base/http.hpp"
#include "chat/chat_api_error.hpp"
#include "chat/conversations_store.hpp"
#include "fuzz_support.hpp"
#include "notes/resume/context_summary.hpp"
#include "realtime/answer_cues.hpp"
#include "realtime/listen_context.hpp"
#include "realtime/mint.hpp"
#include "realtime/question_detection.hpp"
#include "usage_outbox/report_outcome.hpp"

using namespace vrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto body = fuzz::as_text(data, size);

  // A refused request's text: its body cut at a character, never inside one.
  for (int status : {400, 503}) {
    auto text = chat::chat_api_error_text(status, {{"x-error-code", "RATE_LIMITED"}}, body);
    if (account::is_valid_utf8(body)) VRIX_FUZZ_CHECK(account::is_valid_utf8(text));
  }
  (void)usage_outbox::classify_report({.status = 200, .retry_after = std::nullopt, .body = std::string(body)}, 0);
  (void)realtime::decode_answer(body);
  (void)realtime::parse_listen_context_json(body);

  auto parsed = http::json_body(body);
  if (!parsed) return 0;
  const json::Value& reply = *parsed;
  (void)account::session_user_from_reply(reply);
  (void)account::token_from_refresh_reply(reply);
  (void)account::token_from_exchange_reply(reply);
  if (auto secret = realtime::client_secret_of(reply)) VRIX_FUZZ_CHECK(!secret->empty());
  (void)chat::deserialize_new_conversation_message(reply);
  (void)notes::summary_from_reply(reply);
  auto outcome = realtime::parse_question_detection_answer(reply);
  if (outcome.kind == realtime::DetectionOutcome::Kind::answer) VRIX_FUZZ_CHECK(outcome.reason.empty());
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
