// The pure parts of end-of-turn detection: when a speech turn counts as finished and what text it
// gives, the request a turn creates, and the question-detection stream reader, which must read the
// same events and outcome however the body is cut.
#include "realtime/end_of_turn.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "realtime/request_commands.hpp"

namespace vrix::realtime {
namespace {

using namespace std::chrono_literals;
using Kind = TakenTurn::Kind;

// Pieces are final unless a row says otherwise, so a trailing false marks the ones whose text may
// still grow. The order places an item in the turn, and the content index places a piece within
// its item.
SpeechSegment segment(std::string text, std::string item, std::uint64_t content_index, std::uint64_t order, bool is_final = true) {
  return SpeechSegment{.text = std::move(text), .item_id = std::move(item), .content_index = content_index, .order = order, .is_final = is_final};
}

// Each row fills a fresh tracker, asks once for the turn and checks both the result and what stays
// behind. A turn is due only when speech is inactive, a stop time is known, 700 ms have passed and
// each piece is final. Overflow lifts the last condition alone: the tracker then gives too_large
// even with a delta pending, but still waits for the silence.
TEST(TakeCompletedTurn, DecidesWhenATurnIsFinishedAndWhatItSays) {
  const Clock::SteadyTime stopped = Clock::SteadyTime(10h);
  const std::string bmp_16000(16'000, 'a');
  // 15,998 units and one character outside the BMP, which counts 2: 16,000 exactly.
  const std::string with_emoji_16000 = std::string(15'998, 'a') + "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::vector<SpeechSegment> segments;
    std::optional<std::chrono::milliseconds> since_stop;  // none: speech never stopped
    bool speech_active = false;
    bool overflowed = false;
    // A row that writes {} expects the default TakenTurn, which stands both for "not yet" and for
    // "taken, but blank"; segments_left tells the two apart.
    TakenTurn expected;
    // Pieces must stay untouched while the turn waits, or a later call would lose text; once it is
    // taken, none remain, even if it was blank or too large.
    std::size_t segments_left;
  } cases[] = {
      {"699 ms of silence", {segment("Hello?", "i1", 0, 0)}, 699ms, false, false, {}, 1},
      {"700 ms of silence", {segment("Hello?", "i1", 0, 0)}, 700ms, false, false, {Kind::text, "Hello?"}, 0},
      {"the clock reads before the stop", {segment("Hello?", "i1", 0, 0)}, -1ms, false, false, {}, 1},
      {"no stop yet", {segment("Hello?", "i1", 0, 0)}, std::nullopt, false, false, {}, 1},
      {"speech goes on", {segment("Hello?", "i1", 0, 0)}, 5s, true, false, {}, 1},
      {"a piece still a delta", {segment("Hello", "i1", 0, 0), segment("and", "i2", 0, 1, false)}, 60s, false, false, {}, 2},
      {"nothing said", {}, 5s, false, false, {}, 0},
      {"overflow while speaking waits", {segment("x", "i1", 0, 0, false)}, 5s, true, true, {}, 1},
      {"overflow, 699 ms of silence", {segment("x", "i1", 0, 0, false)}, 699ms, false, true, {}, 1},
      {"overflow after 700 ms of silence", {segment("x", "i1", 0, 0, false)}, 700ms, false, true, {Kind::too_large, {}}, 0},
      {"content index 1 before 0", {segment("second", "i1", 1, 4), segment("first", "i1", 0, 4)}, 700ms, false, false,
       {Kind::text, "first\nsecond"}, 0},
      {"the placeholder order sorts last",
       {segment("late", "i9", 0, kUnorderedSegment), segment("  early \n", "i2", 0, 7), segment("middle", "i3", 0, 8)}, 700ms,
       false, false, {Kind::text, "early\nmiddle\nlate"}, 0},
      {"blank pieces are consumed silently", {segment(" \n", "i1", 0, 0), segment("\xE2\x80\x83", "i2", 0, 1)}, 700ms, false,
       false, {}, 0},
      {"16,000 units", {segment(bmp_16000, "i1", 0, 0)}, 700ms, false, false, {Kind::text, bmp_16000}, 0},
      {"16,000 units with a character counted 2", {segment(with_emoji_16000, "i1", 0, 0)}, 700ms, false, false,
       {Kind::text, with_emoji_16000}, 0},
      {"16,001 units", {segment(with_emoji_16000 + "b", "i1", 0, 0)}, 700ms, false, false, {Kind::too_large, {}}, 0},
      {"a blank piece adds no line feed", {segment(bmp_16000, "i1", 0, 0), segment(" ", "i2", 0, 1)}, 700ms, false, false,
       {Kind::text, bmp_16000}, 0},
      {"16,001 units with the joining line feed", {segment(std::string(8'000, 'a'), "i1", 0, 0), segment(std::string(8'000, 'b'), "i2", 0, 1)},
       700ms, false, false, {Kind::too_large, {}}, 0},
  };
  for (const auto& c : cases) {
    // The call consumes the tracker's state, so sharing one between rows would let an earlier row
    // decide a later one.
    TurnTracker turn;
    turn.segments = c.segments;
    turn.speech_active = c.speech_active;
    turn.overflowed = c.overflowed;
    if (c.since_stop) turn.speech_stopped_at = stopped;
    // Without a stop time the value of now does not matter, so 0 ms will do. The -1 ms row puts
    // now before the stop, which must count as no silence yet.
    const auto now = stopped + c.since_stop.value_or(0ms);
    EXPECT_EQ(take_completed_turn(turn, now), c.expected) << c.name;
    EXPECT_EQ(turn.segments.size(), c.segments_left) << c.name;
    // Taking a turn also clears the stop time, so the same silence cannot finish the next turn,
    // and records the item ids. One id is kept for each piece, without removing repeats: the row
    // with two pieces of i1 expects two entries. The row with no pieces is left out, since nothing
    // was taken there.
    if (c.segments_left == 0 && !c.segments.empty()) {
      EXPECT_FALSE(turn.speech_stopped_at.has_value()) << c.name;
      EXPECT_EQ(turn.finished_item_ids.size(), c.segments.size()) << c.name;
    }
  }
}

TEST(TakeCompletedTurn, RemembersTheTakenIdsInSortedOrderKeepingTheNewest128) {
  TurnTracker turn;
  // With 127 old ids and two new ones the list would hold 129, so exactly one, old0, has to go
  // from the front.
  for (int i = 0; i < 127; ++i) turn.finished_item_ids.push_back("old" + std::to_string(i));
  // Given in reverse on purpose of order: item_b has order 2 and item_a order 1, so both the text
  // and the remembered ids must follow the sorted order, not the order of arrival.
  turn.segments = {segment("b", "item_b", 0, 2), segment("a", "item_a", 0, 1)};
  turn.speech_stopped_at = Clock::SteadyTime(1h);
  ASSERT_EQ(take_completed_turn(turn, Clock::SteadyTime(1h) + 700ms).text, "a\nb");
  ASSERT_EQ(turn.finished_item_ids.size(), 128u);
  EXPECT_EQ(turn.finished_item_ids.front(), "old1");
  EXPECT_EQ(turn.finished_item_ids[126], "item_a");
  EXPECT_EQ(turn.finished_item_ids.back(), "item_b");
}

TEST(CreateTurnRequest, AppendsAnAvailableRequestUntilTwoHundred) {
  RequestTable table;
  auto id = create_turn_request(table, "Why?", "So why?");
  ASSERT_TRUE(id);
  ASSERT_EQ(table.requests.size(), 1u);
  const auto& q = table.requests[0];
  EXPECT_EQ(q.id, *id);
  // A request made from a turn is its own task, so both ids are the same text.
  EXPECT_EQ(q.task_id, *id);
  EXPECT_EQ(q.id.size(), 36u);
  // In the 36-character text form of a UUID, the character at index 14, just after the second
  // hyphen, is the version digit; 4 means a random one.
  EXPECT_EQ(q.id[14], '4');
  EXPECT_EQ(q.question, "Why?");
  EXPECT_EQ(q.transcript_snapshot, "So why?");
  // The snapshot is an empty JSON array, not null, which would compare unequal here.
  EXPECT_EQ(q.memory_snapshot, json::Value::array());
  EXPECT_EQ(q.status, RequestStatus::available);
  EXPECT_EQ(q.version, 1u);
  EXPECT_EQ(q.priority, 1.0);
  EXPECT_FALSE(q.generation_id || q.translation_language || q.parent_id);
  // The same question and transcript give a second request with a new id: repeats are not merged.
  EXPECT_NE(*create_turn_request(table, "Why?", "So why?"), *id);

  while (table.requests.size() < kMaxRequests) ASSERT_TRUE(create_turn_request(table, "q", "t"));
  // A full table refuses the request and stays as it was; no older request is dropped to make
  // room.
  EXPECT_FALSE(create_turn_request(table, "q", "t"));
  EXPECT_EQ(table.requests.size(), kMaxRequests);
}

// --- The stream reader.

struct Read {
  std::vector<std::string> fragments;
  DetectionOutcome outcome;
};

// Feeds the pieces, then the end of the body when no outcome came first.
Read read_stream(const std::vector<std::string>& pieces) {
  // The reader's callback holds a reference to this object, so it is declared before the reader
  // and outlives it.
  Read out;
  DetectionStreamReader reader([&](std::string_view delta) -> std::optional<std::string> {
    // The view owns no text, so each fragment is copied to remain valid once the callback has
    // returned.
    out.fragments.emplace_back(delta);
    return std::nullopt;
  });
  for (const auto& p : pieces) {
    // The first outcome is final: later pieces are not fed, and the end of the body is not
    // reported.
    if (auto o = reader.feed(p)) {
      out.outcome = *o;
      return out;
    }
  }
  out.outcome = reader.end_of_body();
  return out;
}

// The blank line ends the event, as in a server-sent event stream.
std::string data(const json::Value& event) { return "data: " + json::write(event) + "\n\n"; }
std::string delta(std::string_view text) { return data({{"type", "answer_delta"}, {"delta", std::string(text)}}); }
// The content is JSON written as text and then placed in the event as a string, so the answer is
// encoded twice and its inner quotes arrive escaped.
std::string completed(const json::Value& answer, const json::Value& version = 6) {
  return data({{"type", "completed"}, {"response", {{"selectionVersion", version}, {"content", json::write(answer)}}}});
}

TEST(DetectionStream, ReadsTheSameEventsAndOutcomeWhereverTheBodyIsCut) {
  // Characters of two and four bytes, a comment, an "event:" field, a "data:" line without the
  // space, an indented data line, an empty fragment, CR LF endings, and the answer's final line feed
  // that the final object leaves out.
  const std::string body = ": keep-alive\n" + std::string("event: answer\r\n") + delta("Caf\xC3\xA9 ") +
                           "data:{\"type\":\"answer_delta\",\"delta\":\"skipped\"}\n" + "   " + delta("au lait \xF0\x9F\x98\x80") +
                           delta("") + delta("\n") +
                           completed({{"answer", "Caf\xC3\xA9 au lait \xF0\x9F\x98\x80"}, {"question", "Coffee?"}, {"cues", {"au lait"}}}) +
                           delta("after the end");
  const Read whole = read_stream({body});
  ASSERT_EQ(whole.outcome.kind, DetectionOutcome::Kind::answer) << whole.outcome.reason;
  EXPECT_EQ(whole.outcome.answer, (DetectedAnswer{"Coffee?", "Caf\xC3\xA9 au lait \xF0\x9F\x98\x80", {"au lait"}}));
  // Empty deltas and the "data:" line without its space never reach the callback. The last line
  // feed does, although the final answer lacks it, and that difference must not spoil the outcome.
  EXPECT_EQ(whole.fragments, (std::vector<std::string>{"Caf\xC3\xA9 ", "au lait \xF0\x9F\x98\x80", "\n"}));

  // Both ends are included, so one piece is empty at the first and last cut. Between them the cuts
  // fall inside multi-byte characters, inside the CR LF pair and inside field names, so the reader
  // has to hold back unfinished lines.
  for (std::size_t at = 0; at <= body.size(); ++at) {
    const Read cut = read_stream({body.substr(0, at), body.substr(at)});
    ASSERT_EQ(cut.outcome, whole.outcome) << "cut at " << at;
    ASSERT_EQ(cut.fragments, whole.fragments) << "cut at " << at;
  }
  std::vector<std::string> bytes;
  // One byte at a time leaves every line unfinished for many calls in a row, which no single cut
  // does.
  for (char c : body) bytes.emplace_back(1, c);
  const Read one_by_one = read_stream(bytes);
  EXPECT_EQ(one_by_one.outcome, whole.outcome);
  EXPECT_EQ(one_by_one.fragments, whole.fragments);
}

TEST(DetectionStream, LimitsWhatItBuffersBeforeCuttingLines) {
  // Complete comment lines, 100 bytes each, in one piece.
  const std::string line = ": " + std::string(97, 'x') + "\n";
  // Each line is 2 + 97 + 1 = 100 bytes, so 2,000 of them make exactly 200,000, the most that may
  // be buffered.
  std::string lines;
  for (int i = 0; i < 2'000; ++i) lines += line;
  ASSERT_EQ(lines.size(), 200'000u);
  const std::string finish = completed({{"answer", nullptr}, {"question", nullptr}});
  // The full 200,000 bytes pass, and their lines are gone from the buffer before the next piece
  // arrives. Null for both answer and question means there was nothing to answer, which is not a
  // failure.
  EXPECT_EQ(read_stream({lines, finish}).outcome, DetectionOutcome::nothing());
  // One byte more, 200,001, fails although nearly all of it is complete lines, because the size is
  // checked before any line is cut.
  EXPECT_EQ(read_stream({lines + ":"}).outcome, DetectionOutcome::failure("stream_limit"));
  // The cap counts what is left of an earlier piece too.
  EXPECT_EQ(read_stream({"data: {", lines.substr(7) + ":"}).outcome, DetectionOutcome::failure("stream_limit"));

  // 24,000 UTF-16 units of fragments pass (a character outside the BMP counts 2); one more does not.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // 23,998 + 2 = 24,000 units pass the limit; the failure is then the missing completed event,
  // found at the end of the body.
  const Read at_limit = read_stream({delta(std::string(23'998, 'a')), delta(emoji)});
  EXPECT_EQ(at_limit.outcome, DetectionOutcome::failure("incomplete_stream"));
  // 23,999 + 2 = 24,001: the limit is checked with the new fragment counted, before the callback
  // is given it.
  const Read over = read_stream({delta(std::string(23'999, 'a')), delta(emoji)});
  EXPECT_EQ(over.outcome, DetectionOutcome::failure("stream_limit"));
  EXPECT_EQ(over.fragments.size(), 1u);  // the fragment over the limit is never shown
}

}  // namespace
}  // namespace vrix::realtime
