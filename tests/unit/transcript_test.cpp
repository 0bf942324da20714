/*
 * Drives the transcript handlers on a bare RealtimeRecord, with a manual clock and a recording
 * sink, and checks what they leave in the record and what they send. An item id is registered or
 * first seen, which fixes its order; deltas then grow its text, and a completion or a failure
 * makes the part final. The same calls feed the speech turn and the memory, so many tests copy the
 * record first and compare those parts afterwards. The later tests call the collapsing of repeated
 * text and the turn tracker directly, without events.
 */
#include "realtime/transcript.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "realtime/realtime_state.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {
namespace {

using namespace std::chrono_literals;

// The count is in units, not bytes: repeat("é", 5'000) is 5,000 characters but 10,000 bytes.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A record and the events it sends, driven as the server-event dispatcher drives it.
struct TranscriptFixture : ::testing::Test {
  // Some tests assign a new RealtimeRecord in the middle to start over. That does not touch the
  // clock or the sink, so events sent earlier stay recorded until sink->clear().
  RealtimeRecord r;
  ManualClock clock;
  shell::EventBus bus;
  // Owned together with the bus; the fixture keeps its own pointer to read back what was sent.
  std::shared_ptr<shell::RecordingEventSink> sink = std::make_shared<shell::RecordingEventSink>();

  TranscriptFixture() { bus.add_sink(sink); }

  // The index comes last here so that it can default to 0, while the handlers take it before the
  // text.
  void delta(const json::Value& id, std::string_view text, const json::Value& index = 0) {
    on_transcription_delta(r, bus, clock, id, index, text);
  }
  // Returns false when the completion was not taken, as for a part that is already final or an id
  // that is not a string.
  bool completed(const json::Value& id, std::string_view text, const json::Value& index = 0) {
    return on_transcription_completed(r, bus, clock, id, index, text);
  }
  void failed(const json::Value& id, const json::Value& index = 0) {
    on_transcription_failed(r, bus, clock, id, index);
  }
  // Registers the item without a speech start: it gets its place in the order, and the flag is the
  // only difference from speech_started.
  void committed(const std::string& id) { on_audio_item_registered(r, clock, id, false); }
  void speech_started(const std::string& id) { on_audio_item_registered(r, clock, id, true); }

  std::vector<std::string> payloads(std::string_view event) const {
    std::vector<std::string> out;
    for (const auto& e : sink->named(event)) out.push_back(e.payload.text);
    return out;
  }
  std::vector<std::string> buffered_texts() const {
    std::vector<std::string> out;
    for (const auto& item : r.transcript.buffer) out.push_back(item.text);
    return out;
  }
};

// The manual clock's starting wall time in milliseconds, so an event for an item first seen before
// any advance() carries this stamp.
constexpr const char* kStamp = "1700000000000";

// Payloads are compared as text, so this fixes the order of the members and the numbers being
// written without quotes. The text and id are not escaped; pass only characters that JSON leaves
// alone.
std::string payload(std::string_view text, bool final, std::string_view id, std::uint64_t index, std::uint64_t order,
                    std::string_view stamp = kStamp) {
  return std::string(R"({"text":")") + std::string(text) + R"(","isFinal":)" + (final ? "true" : "false") +
         R"(,"itemId":")" + std::string(id) + R"(","contentIndex":)" + std::to_string(index) +
         R"(,"order":)" + std::to_string(order) + R"(,"timestamp":)" + std::string(stamp) + "}";
}

TEST_F(TranscriptFixture, InterleavedDeltasAccumulatePerItemAndTravelAlone) {
  delta("A", "Hel");
  clock.advance(1s);
  delta("B", "Wor");
  delta("A", "lo");
  delta("B", "ld");
  EXPECT_EQ(buffered_texts(), (std::vector<std::string>{"Hello", "World"}));
  // Order and timestamp belong to the item's first sighting, not to the event. "lo" is sent after
  // the clock moved on by a second and still carries A's first stamp, while B was first seen one
  // second later and keeps 1700000001000. Each event holds its own delta, not the text gathered so
  // far.
  EXPECT_EQ(payloads(kTranscriptDeltaEvent),
            (std::vector<std::string>{payload("Hel", false, "A", 0, 0), payload("Wor", false, "B", 0, 1, "1700000001000"),
                                      payload("lo", false, "A", 0, 0), payload("ld", false, "B", 0, 1, "1700000001000")}));
  // Unlike the stamp in the payload, this follows the latest delta and is taken from the steady
  // clock.
  EXPECT_EQ(r.last_transcript_at, clock.steady_now());
  EXPECT_TRUE(r.transcript.recent_lines.empty()) << "deltas leave the recent lines alone";
}

TEST_F(TranscriptFixture, CollapsedFinalReplacesTheDeltasAndLateDeltasAreDropped) {
  delta("A", "Why Rust?");
  delta("A", " why rust?");
  // The final text repeats itself with a double space between the halves. It is collapsed before
  // it is stored, sent and added to the recent lines, so all three hold a single "Why Rust?".
  ASSERT_TRUE(completed("A", "Why Rust?  why rust?"));
  EXPECT_EQ(buffered_texts(), std::vector<std::string>{"Why Rust?"});
  EXPECT_EQ(payloads(kTranscriptFinalEvent), std::vector<std::string>{payload("Why Rust?", true, "A", 0, 0)});
  EXPECT_EQ(r.transcript.recent_lines, std::deque<std::string>{"Why Rust?"});

  sink->clear();
  // A full copy taken after the final. A late delta, a second completion and a failure for the
  // same part must each leave the transcript, memory and turn equal to it.
  const auto before = r;
  delta("A", " late");
  EXPECT_FALSE(completed("A", "again"));
  failed("A");
  EXPECT_TRUE(sink->events().empty());
  EXPECT_EQ(r.transcript, before.transcript);
  EXPECT_EQ(r.memory, before.memory);
  EXPECT_EQ(r.turn, before.turn);
}

// Registration gives A order 0 and B order 1, so B's text moves behind A's although it arrives
// first. A's second part shares order 0 and is sorted by its content index, which places it
// between them.
TEST_F(TranscriptFixture, ItemsSortByFirstSightingNotByArrival) {
  committed("A");
  speech_started("B");
  ASSERT_TRUE(completed("B", "second"));
  ASSERT_TRUE(completed("A", "first"));
  ASSERT_TRUE(completed("A", "first, part two", 1));
  EXPECT_EQ(buffered_texts(), (std::vector<std::string>{"first", "first, part two", "second"}));
  EXPECT_EQ(r.transcript.recent_lines, (std::deque<std::string>{"first", "first, part two", "second"}));
}

// The eleventh item pushes out the one with the lowest order, so t0 goes and t1 becomes the front.
TEST_F(TranscriptFixture, BufferKeepsTheTenHighestItems) {
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(completed("item" + std::to_string(i), "t" + std::to_string(i)));
  ASSERT_EQ(r.transcript.buffer.size(), 10u);
  EXPECT_EQ(r.transcript.buffer.front().text, "t1");
  EXPECT_EQ(r.transcript.buffer.back().text, "t10");
}

TEST_F(TranscriptFixture, LongTextsKeepTheirLast6000Characters) {
  // One item grown by deltas past the limit, in two-byte characters.
  delta("A", repeat("é", 5'000));
  // 5,000 + 1 + 1,000 is 6,001 characters, one over the limit, so exactly one é is cut from the
  // front. Cutting by bytes would remove a different amount, as é and ü take two bytes each.
  delta("A", "x" + repeat("ü", 1'000));
  ASSERT_EQ(text::scalar_count(r.transcript.buffer[0].text), 6'000u);
  EXPECT_EQ(r.transcript.buffer[0].text, repeat("é", 4'999) + "x" + repeat("ü", 1'000));

  // Three final items of 3,000: the recent text (9,002 characters) starts inside the second.
  r = RealtimeRecord{};
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(completed(id, repeat(id, 3'000)));
  // Counting back from the end, c takes 3,000 of the 6,000 characters and the line feed one, which
  // leaves 2,999 for b and nothing for a.
  ASSERT_EQ(r.transcript.recent_lines.size(), 2u);
  EXPECT_EQ(r.transcript.recent_lines[0], repeat("b", 2'999));
  EXPECT_EQ(r.transcript.recent_lines[1], repeat("c", 3'000));
  EXPECT_EQ(text::scalar_count(recent_transcript_text(r.transcript.buffer)), 6'000u);
}

// The recent text from the counted buffer against joining everything and keeping the last
// characters: budgets that end inside a text, on a line feed, exactly at a text's start; texts with
// malformed bytes and deltas that start inside a character.
TEST_F(TranscriptFixture, RecentTextIsTheLastCharactersOfTheJoinedBuffer) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> deltas;  // item id, delta (no finals)
  };
  // Every row is built around 6,000 characters, the line feeds between items included. 5,999 emoji
  // and one line feed fill the budget, so "old" is left out; with 5,998 y, the line feed leaves
  // room for its last letter, "d". With the empty texts, 5,997 z and three line feeds make 6,000,
  // so the x just falls out.
  const std::vector<Case> cases = {
      {"everything fits", {{"a", "one"}, {"b", "two"}}},
      {"the cut inside the older text", {{"a", repeat("é", 3'000)}, {"b", repeat("x", 4'000)}}},
      {"the budget ends on the line feed", {{"a", "old"}, {"b", repeat("😀", 5'999)}}},
      {"the budget ends at the newer text", {{"a", "old"}, {"b", repeat("y", 6'000)}}},
      {"the budget ends after one older character", {{"a", "old"}, {"b", repeat("y", 5'998)}}},
      {"empty texts between", {{"a", "x"}, {"b", ""}, {"c", ""}, {"d", repeat("z", 5'997)}}},
      {"a character split between deltas", {{"a", repeat("a", 5'990) + "\xc3"}, {"a", "\xa9\xa9 end"}, {"b", "b"}}},
      {"malformed bytes", {{"a", "\xff\xfe" + repeat("é", 2'999)}, {"b", "\x80" + repeat("q", 3'000)}}},
      {"one text grown past the limit", {{"a", repeat("é", 5'000)}, {"a", repeat("ü", 2'000)}}},
  };
  for (const auto& c : cases) {
    r = RealtimeRecord{};
    for (const auto& [id, text] : c.deltas) delta(id, text);
    std::string joined;
    for (const auto& item : r.transcript.buffer) {
      // Compares addresses, not contents, because texts may be empty or equal. Every item but the
      // first gets a line feed before it, even when the text joined so far is empty.
      if (&item != &r.transcript.buffer.front()) joined += '\n';
      joined += item.text;
      // The stored count must match a recount of the whole text, not a sum over the deltas. In the
      // split-character row the pieces alone count 5,991 and 6, together 5,997, but the bytes C3
      // and A9 join into one é across the seam, so the right count is 5,996.
      EXPECT_EQ(item.chars, text::scalar_count(item.text)) << c.what;
    }
    EXPECT_EQ(recent_transcript_text(r.transcript.buffer), text::last_scalars(joined, kTranscriptMaxChars)) << c.what;
  }
}

// The text heard so far is given up: the part becomes final and empty, and the half sentence
// reaches neither the memory nor a turn segment. A's id moves to the finished ids.
TEST_F(TranscriptFixture, FailureFinalisesThePartEmptyAndClosesTheTurn) {
  speech_started("A");
  delta("A", "half a sent");
  failed("A");
  EXPECT_EQ(payloads(kTranscriptFinalEvent), std::vector<std::string>{payload("", true, "A", 0, 0)});
  EXPECT_EQ(buffered_texts(), std::vector<std::string>{""});
  EXPECT_TRUE(r.turn.segments.empty());
  EXPECT_EQ(r.turn.finished_item_ids, std::deque<std::string>{"A"});
  EXPECT_TRUE(r.memory.items.empty());
}

TEST_F(TranscriptFixture, WhilePausedEverythingButTheTurnChanges) {
  speech_started("A");
  // Taken after A opened its segment, so the comparison below also shows that a pause keeps an
  // open turn open.
  const auto turn = r.turn;
  r.paused = true;
  speech_started("B");
  delta("B", "hello");
  ASSERT_TRUE(completed("B", "hello there"));
  on_speech_stopped(r, clock);
  EXPECT_EQ(r.turn, turn) << "the turn is not touched while paused";
  EXPECT_EQ(buffered_texts(), std::vector<std::string>{"hello there"});
  EXPECT_EQ(payloads(kTranscriptDeltaEvent).size(), 1u);
  EXPECT_EQ(payloads(kTranscriptFinalEvent).size(), 1u);
  EXPECT_EQ(r.memory.counter, 1u);

  // C never had a segment, yet its failure closes the turn. Only A is listed as finished, because
  // B arrived during the pause and never joined the turn.
  failed("C");
  EXPECT_TRUE(r.turn.segments.empty()) << "a failure still closes the pending turn";
  EXPECT_EQ(r.turn.finished_item_ids, std::deque<std::string>{"A"});
}

// Null, a number, an array holding a string and an object are all refused as ids, by all four
// handlers. The one recorded delta event is the "kept" sent before the loop.
TEST_F(TranscriptFixture, EventsWithoutAStringItemIdChangeNothing) {
  speech_started("A");
  delta("A", "kept");
  const auto before = r;
  for (const json::Value& id : {json::Value(), json::Value(5), json::Value::array({"A"}), json::Value::object()}) {
    delta(id, "x");
    EXPECT_FALSE(completed(id, "x"));
    failed(id);
    on_audio_item_registered(r, clock, id, true);
  }
  EXPECT_EQ(sink->named(kTranscriptFinalEvent).size(), 0u);
  EXPECT_EQ(sink->named(kTranscriptDeltaEvent).size(), 1u);
  EXPECT_EQ(r.transcript, before.transcript);
  EXPECT_EQ(r.turn, before.turn);
  EXPECT_EQ(r.memory, before.memory);
}

// Anything but a non-negative integer counts as 0: 3.0 because it is a floating-point value, "1"
// because it is a string. 2^63 does not fit a signed 64-bit integer and still has to come through
// unchanged.
TEST_F(TranscriptFixture, ContentIndexCountsOnlyAsANonNegativeInteger) {
  const std::vector<std::pair<json::Value, std::uint64_t>> cases = {
      {2, 2}, {json::Value(3.0), 0}, {-1, 0}, {"1", 0}, {json::Value(), 0}, {json::Value(std::uint64_t{1} << 63), std::uint64_t{1} << 63}};
  for (const auto& [index, expected] : cases) {
    TranscriptState state;
    auto item = build_transcript_item(state, "A", index, "t", false, 0);
    ASSERT_TRUE(item) << index.dump();
    EXPECT_EQ(item->content_index, expected) << index.dump();
  }
}

TEST_F(TranscriptFixture, InvalidUtf8PassesThrough) {
  delta("A", "caf\xc3");
  ASSERT_TRUE(completed("A", "\xff\xfe caf\xc3 \xff\xfe caf\xc3"));
  ASSERT_EQ(payloads(kTranscriptFinalEvent).size(), 1u);
  EXPECT_EQ(r.memory.counter, 1u);
}

// White space runs become one space first, then the text is dropped to its first half if both
// halves match with case and punctuation ignored. The kept half stays as written. "Is it? Is it?
// Really now." has three sentences, which cannot be halved, and six words whose halves, "is it is"
// and "it really now", differ, so it stays whole.
TEST(CollapseRepeatedTranscript, Examples) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hello. Hello.", "Hello."},
      {"  Why   Rust?\n\nwhy rust? ", "Why Rust?"},
      {"How are you? How are you? Fine.", "How are you? How are you? Fine."},  // 3 sentences, 7 words
      {"Is it? Is it? Really now.", "Is it? Is it? Really now."},
      {"Où es-tu, Élodie ? où es tu élodie ?", "Où es-tu, Élodie ?"},
      {"\u0130stanbul? i\u0307stanbul!", "\u0130stanbul?"},  // full lower-casing: İ becomes i and a dot
      {"one two one two", "one two one two"},  // the word test needs six words
      {"tell me about it tell me about it", "tell me about it"},
      {"tell me about yourself Tell me, about yourself", "tell me about yourself"},
      {"a b c a b d", "a b c a b d"},
      {"... ...", "... ..."},  // nothing but punctuation never collapses
      {" \t\u00a0\u2003", ""},
      {"", ""},
      {"plain\u2028text", "plain text"},
      {"A. B c. A b. C.", "A. B c."},  // the halves' sentences differ, their keys do not
      {"Yes. ... Yes. ...", "Yes. ..."},
      {"Yes. ... ... Yes.", "Yes. ... ... Yes."},  // an empty sentence key still takes its place
      {"tell me \u2014 about it, tell me about it \u2014", "tell me \u2014 about it,"},
      {"tell me about it tell me about that", "tell me about it tell me about that"},
      // A capital sigma ends a word lower-cased as a final sigma, alone or with the words around it.
      {"\u03a3\u039f\u03a6\u039f\u03a3 x y \u03c3\u03bf\u03c6\u03bf\u03c2 x y", "\u03a3\u039f\u03a6\u039f\u03a3 x y"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(collapse_repeated_transcript(in), out) << in;
}

TEST(TurnTracker, SegmentLimitOverflowsAtThe129th) {
  TurnTracker turn;
  for (int i = 0; i < 128; ++i)
    update_turn_segment(turn, TranscriptItem{.text = "w", .item_id = "i" + std::to_string(i)});
  EXPECT_FALSE(turn.overflowed);
  EXPECT_EQ(turn.segments.size(), 128u);
  update_turn_segment(turn, TranscriptItem{.text = "w", .item_id = "i128"});
  EXPECT_TRUE(turn.overflowed);
  // The whole tracker is compared, so a further item may change neither the segments nor any other
  // field.
  const auto full = turn;
  update_turn_segment(turn, TranscriptItem{.text = "w", .item_id = "i129"});
  EXPECT_EQ(turn, full) << "nothing joins an overflowed turn";

  TurnTracker opened;
  // Opening a segment from a speech start is held to the same limit as adding one from a
  // transcript: the 129th sets the flag and is not stored.
  for (int i = 0; i < 128; ++i) open_speech_segment(opened, "s" + std::to_string(i));
  EXPECT_FALSE(opened.overflowed);
  open_speech_segment(opened, "s128");
  EXPECT_TRUE(opened.overflowed);
  EXPECT_EQ(opened.segments.size(), 128u);
}

TEST(TurnTracker, SizeLimitCountsUtf16Units) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // outside the BMP: two units
  struct Case {
    std::string first, second;
    bool overflowed;
  };
  // The limit is 16,000 units summed over the turn's segments. Two texts of 4,000 emoji make 2 ×
  // 8,000 units and just fit; the added x makes 16,001. Counted in scalars that row would be only
  // 8,001, and counted in bytes the row before it would already be 32,000.
  const std::vector<Case> cases = {
      {std::string(8'000, 'a'), std::string(8'000, 'b'), false},
      {std::string(8'000, 'a'), std::string(8'001, 'b'), true},
      {repeat(emoji, 4'000), repeat(emoji, 4'000), false},
      {repeat(emoji, 4'000), repeat(emoji, 4'000) + "x", true},
  };
  for (const auto& c : cases) {
    TurnTracker turn;
    update_turn_segment(turn, TranscriptItem{.text = c.first, .item_id = "a"});
    update_turn_segment(turn, TranscriptItem{.text = c.second, .item_id = "b"});
    EXPECT_EQ(turn.overflowed, c.overflowed) << text::utf16_length(c.first + c.second);
  }
}

TEST(TurnTracker, SegmentsFollowTheirTranscript) {
  TurnTracker turn;
  open_speech_segment(turn, "A");
  ASSERT_EQ(turn.segments.size(), 1u);
  // Speech starts before any transcript exists, so the segment holds a placeholder order until the
  // first item brings the real one, 4 here.
  EXPECT_EQ(turn.segments[0].order, kUnorderedSegment);
  update_turn_segment(turn, TranscriptItem{.text = "Hel", .item_id = "A", .order = 4});
  update_turn_segment(turn, TranscriptItem{.text = "lo", .item_id = "A", .order = 4});
  EXPECT_EQ(turn.segments[0].text, "Hello");
  EXPECT_FALSE(turn.segments[0].is_final);
  // A final text replaces the gathered deltas; appended, it would read "HelloHello!".
  update_turn_segment(turn, TranscriptItem{.text = "Hello!", .is_final = true, .item_id = "A", .order = 4});
  EXPECT_EQ(turn.segments[0], (SpeechSegment{.text = "Hello!", .item_id = "A", .order = 4, .is_final = true}));
  open_speech_segment(turn, "A");
  EXPECT_EQ(turn.segments.size(), 1u) << "an id with a segment gets no second one";
}

TEST(TurnTracker, ClosingKeepsTheNewest128FinishedIds) {
  TurnTracker turn;
  for (int i = 0; i < 200; ++i) {
    open_speech_segment(turn, "id" + std::to_string(i));
    close_speech_turn(turn);
  }
  // 200 ids were closed one by one and 128 are kept, so the oldest 72, id0 to id71, are forgotten.
  ASSERT_EQ(turn.finished_item_ids.size(), 128u);
  EXPECT_EQ(turn.finished_item_ids.front(), "id72");
  EXPECT_EQ(turn.finished_item_ids.back(), "id199");
  EXPECT_TRUE(turn.segments.empty());
  EXPECT_FALSE(turn.speech_active);

  update_turn_segment(turn, TranscriptItem{.text = "late", .item_id = "id199"});
  // id150 is still among the remembered ids, so no segment opens, but the start of speech is noted
  // all the same.
  open_speech_segment(turn, "id150");
  EXPECT_TRUE(turn.segments.empty()) << "a finished id never starts a new turn";
  EXPECT_TRUE(turn.speech_active);
}

TEST(TurnTracker, SpeechStoppedAndClosedTurn) {
  TurnTracker turn;
  open_speech_segment(turn, "A");
  mark_speech_stopped(turn, Clock::SteadyTime(3s));
  EXPECT_FALSE(turn.speech_active);
  EXPECT_EQ(turn.speech_stopped_at, Clock::SteadyTime(3s));
  // Set by hand so that the comparison below can show it being reset. Closing returns every field
  // to its default, the stop time included, and leaves only the finished ids.
  turn.overflowed = true;
  close_speech_turn(turn);
  EXPECT_EQ(turn, (TurnTracker{.finished_item_ids = {"A"}}));
}

}  // namespace
}  // namespace vrix::realtime
