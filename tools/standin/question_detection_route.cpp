/*
 * Answers a question detection request with a ready-made answer streamed as server-sent events.
 * The transcript is dug out of the request, an answer is chosen by it, and its text is cut into
 * small pieces, each sent as a delta event. A completed event with the whole answer follows. The
 * byte offsets noted while the stream is built let event_stream_reply send each event as its own
 * chunk.
 */
#include "question_detection_route.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vrix::standin {

namespace {

// The blank line ends the event. dump escapes line breaks inside strings, such as the one before
// the follow-up block, so the payload stays on a single data line.
std::string data_line(const nlohmann::json& event) {
  return "data: " + event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

std::optional<std::string> string_member(const nlohmann::json& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct DemoAnswer {
  std::string text;
  std::vector<std::string> cues;
};

// A suggested answer with its cues (verbatim excerpts) and a follow-up block, as the real service
// writes them.
DemoAnswer demo_answer(const std::string& transcript) {
  const std::string followups =
      "\n<vrix_followups>[{\"label\": \"Give an example\", \"instruction\": \"Add one concrete example from "
      "my experience.\"}, {\"label\": \"Shorter\", \"instruction\": \"Say the same in two sentences.\"}]"
      "</vrix_followups>";
  // A case-sensitive substring test: "proudest" matches, "Proud" does not.
  if (transcript.find("proud") != std::string::npos) {
    return {"I am proudest of rebuilding our billing service: we moved it from nightly batches to events, "
            "cut invoice errors by 80% and shipped it in four months. It mattered to me because the whole "
            "team owned every decision, and it showed me how much a clear goal speeds a team up." +
                followups,
            {"rebuilding our billing service", "cut invoice errors by 80%", "the whole team owned every decision"}};
  }
  return {"Start with the direct answer, then give one concrete example from your own work, and close with "
          "what it taught you. Keep it to three or four sentences so the other person can follow up." +
              followups,
          {"Start with the direct answer", "one concrete example from your own work", "what it taught you"}};
}

}  // namespace

// Each space stays with the piece before it, so the pieces joined give the text back: "a b c d" by
// 3 gives "a b c " and "d". Only spaces are counted, and words_each must be at least 1 because it
// is a divisor. Empty text gives no pieces.
std::vector<std::string> word_pieces(std::string_view text, std::size_t words_each) {
  std::vector<std::string> out;
  std::size_t start = 0, words = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && ++words % words_each == 0) {
      out.emplace_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

std::string answer_delta_event(std::string_view delta) {
  return data_line({{"type", "answer_delta"}, {"delta", std::string(delta)}});
}

// response goes in as it stands, so it must already be JSON on one line.
std::string completed_event(std::string_view response) {
  return "data: {\"type\":\"completed\",\"response\":" + std::string(response) + "}\n\n";
}

std::string error_event(std::string_view reason) { return data_line({{"type", "error"}, {"reason", std::string(reason)}}); }

// An absent answer is written as null, while an absent question leaves its key out.
std::string answer_content(const std::optional<std::string>& question, const std::optional<std::string>& answer,
                           const std::vector<std::string>& cues) {
  nlohmann::json v = nlohmann::json::object();
  v["answer"] = answer ? nlohmann::json(*answer) : nlohmann::json(nullptr);
  v["cues"] = cues;
  if (question) v["question"] = *question;
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// content is encoded as a JSON string even when it is JSON itself, so a reader parses twice.
// version is inserted unquoted and must be a JSON value.
std::string response_object(std::string_view content, std::string_view version) {
  return "{\"content\":" + nlohmann::json(std::string(content)).dump() + ",\"selectionVersion\":" + std::string(version) + "}";
}

// Cuts may be unsorted, repeated or out of range. For 10 bytes, cuts 7, 4, 4 and 10 give chunks of
// 4, 3 and 3 bytes, the first without delay. With stall_after 1 only the first 4 bytes are sent
// and the stall follows them.
Reply event_stream_reply(std::string_view body, const std::vector<std::size_t>& cuts, std::chrono::milliseconds delay,
                         std::optional<std::size_t> stall_after) {
  Reply reply;
  reply.status = 200;
  reply.headers.emplace_back("Content-Type", "text/event-stream");
  std::size_t from = 0;
  auto add = [&](std::size_t to) {
    if (stall_after && reply.chunks.size() >= *stall_after) return;
    reply.chunks.push_back(Chunk{reply.chunks.empty() ? std::chrono::milliseconds(0) : delay, std::string(body.substr(from, to - from))});
    from = to;
  };
  auto sorted = cuts;
  std::sort(sorted.begin(), sorted.end());
  for (auto cut : sorted)
    if (cut > from && cut < body.size()) add(cut);
  add(body.size());
  if (stall_after) {
    // No chunks means stall_after was 0, since the last add otherwise leaves at least one, even
    // for an empty body.
    if (reply.chunks.empty()) reply.stall = true;
    else reply.chunks.back().stall = true;
  }
  return reply;
}

Reply question_detection_from_request(const RecordedRequest& request, std::chrono::milliseconds pace) {
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  auto prompt_text = string_member(body, "userPrompt");
  if (!prompt_text) return Reply::json(400, R"({"error":"invalid_request"})");
  // userPrompt is a string that itself holds JSON, hence the second parse; if it fails,
  // string_member finds no object and the reply is 400.
  auto prompt = nlohmann::json::parse(*prompt_text, nullptr, false);
  auto transcript = string_member(prompt, "transcript");
  if (!transcript) return Reply::json(400, R"({"error":"invalid_request"})");

  const auto answer = demo_answer(*transcript);
  std::string stream;
  std::vector<std::size_t> cuts;
  for (const auto& piece : word_pieces(answer.text, 3)) {
    stream += answer_delta_event(piece);
    // Each cut falls just after a delta event; the last one is where the completed event begins,
    // which gives that event its own chunk.
    cuts.push_back(stream.size());
  }
  stream += completed_event(response_object(answer_content(*transcript, answer.text, answer.cues)));
  return event_stream_reply(stream, cuts, pace);
}

}  // namespace vrix::standin
