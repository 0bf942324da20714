// The event streams of the AI chat, the note summary and the vision chat: the data-line reader
// every one of them uses, fed in pieces of every size, and the records read out of the payloads
// (chat messages, the note summary) with the record reader.
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "chat/chat_request.hpp"
#include "chat/data_lines.hpp"
#include "chat/note_summary.hpp"
#include "fuzz_support.hpp"

using namespace vrix;

namespace {

std::vector<std::string> payloads(const std::vector<std::string_view>& pieces) {
  chat::DataLines lines;
  std::vector<std::string> out;
  for (auto piece : pieces)
    if (lines.feed(piece, [&](std::string_view payload) {
          out.emplace_back(payload);
          return payload == "[DONE]";
        }))
      break;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::as_text(data, size);
  auto pieces = fuzz::pieces(input);
  const std::vector<std::string_view> whole = input.empty() ? std::vector<std::string_view>{} : std::vector{input.substr(1)};

  // The payloads, in order, do not depend on where the body was cut, and are well-formed UTF-8
  // (a character split between pieces stays whole; malformed bytes become U+FFFD).
  auto a = payloads(pieces);
  VRIX_FUZZ_CHECK(a == payloads(whole));
  for (const auto& payload : a) {
    VRIX_FUZZ_CHECK(text::is_valid_utf8(payload));
    if (auto parsed = json::parse(payload, json::kRecordDepth)) {
      (void)chat::deserialize_chat_message(parsed->value, [&](std::size_t i) {
        return parsed->repeated_keys_at("/" + std::to_string(i));
      });
      if (parsed->value.is_object())
        if (auto messages = parsed->value.find("messages"); messages != parsed->value.end())
          (void)chat::deserialize_chat_message(*messages);
    }
    if (auto summary = chat::parse_summary(payload)) {
      // A summary read is one the program writes back as the same two texts.
      auto again = chat::parse_summary(json::write(chat::summary_to_json(*summary)));
      VRIX_FUZZ_CHECK(again.has_value() && *again == *summary);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
