/*
 * Checks how remember_quote fills a MeetingMemory from transcript items and how
 * serialize_meeting_memory writes the stored items as JSON. Each accepted quote takes the next
 * counter value as its source number and goes to the back of the list. Two limits then drop from
 * the front: 64 items, and 12,000 characters over all quotes together.
 */
#include "realtime/memory.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "realtime/transcript.hpp"

namespace vrix::realtime {
namespace {

// Every item gets the same item_id, so the tests that add several also show that a repeated id
// neither merges nor replaces quotes.
TranscriptItem final_item(std::string text, std::uint64_t order = 0) {
  return TranscriptItem{.text = std::move(text), .is_final = true, .item_id = "item", .order = order};
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(MeetingMemory, RemembersOnlyFinalNonBlankItems) {
  MeetingMemory memory;
  remember_quote(memory, TranscriptItem{.text = "not yet", .is_final = false});
  remember_quote(memory, final_item(" \t\u00a0\n"));  // only (Unicode) white space
  EXPECT_EQ(memory, MeetingMemory{});

  remember_quote(memory, final_item("  Where do you see yourself?  ", 7));
  ASSERT_EQ(memory.items.size(), 1u);
  // The two skipped items used up no number: the first accepted quote is source 1.
  EXPECT_EQ(memory.counter, 1u);
  EXPECT_EQ(memory.items[0], (MemoryItem{.quote = "  Where do you see yourself?  ", .source = 1, .order = 7}))
      << "the quote is kept as received, untrimmed";
}

TEST(MeetingMemory, KeepsTheNewest64) {
  MeetingMemory memory;
  for (std::uint64_t i = 0; i < 65; ++i) remember_quote(memory, final_item("quote", i));
  ASSERT_EQ(memory.items.size(), 64u);
  // The counter runs on past the dropped item, so source numbers are not reused: 65 quotes leave
  // sources 2 to 65.
  EXPECT_EQ(memory.counter, 65u);
  EXPECT_EQ(memory.items.front().source, 2u);
  EXPECT_EQ(memory.items.back().source, 65u);
}

TEST(MeetingMemory, CharacterLimitCountsScalarValues) {
  struct Case {
    const char* name;
    std::vector<std::string> quotes;
    std::vector<std::uint64_t> sources_left;
    std::size_t last_quote_chars;
  };
  const std::vector<Case> cases = {
      {"a long quote keeps its last 12,000 and clears the rest", {"older", repeat("é", 15'000)}, {2}, 12'000},
      {"7,000 + 7,000 leaves only the second", {repeat("a", 7'000), repeat("b", 7'000)}, {2}, 7'000},
      {"6,000 + 6,000 fits exactly", {repeat("a", 6'000), repeat("€", 6'000)}, {1, 2}, 6'000},
      {"a malformed byte counts as one character", {repeat("\xff", 12'001)}, {1}, 12'000},
  };
  for (const auto& c : cases) {
    MeetingMemory memory;
    for (const auto& q : c.quotes) remember_quote(memory, final_item(q));
    std::vector<std::uint64_t> sources;
    for (const auto& item : memory.items) sources.push_back(item.source);
    EXPECT_EQ(sources, c.sources_left) << c.name;
    EXPECT_EQ(text::scalar_count(memory.items.back().quote), c.last_quote_chars) << c.name;
  }
  MeetingMemory memory;
  remember_quote(memory, final_item("x" + repeat("é", 12'000)));
  EXPECT_EQ(memory.items.back().quote, repeat("é", 12'000)) << "the cut drops from the front";
}

TEST(MeetingMemory, SnapshotForm) {
  EXPECT_EQ(json::write(serialize_meeting_memory({})), "[]");
  std::deque<MemoryItem> items = {{.quote = "Bonjour « à tous »", .source = 1, .order = 3},
                                  {.quote = "b", .source = 2, .order = 5}};
  // Keys come out in alphabetical order, not in the order of the struct's fields, and non-ASCII
  // text is written unescaped.
  EXPECT_EQ(json::write(serialize_meeting_memory(items)),
            R"([{"order":3,"quote":"Bonjour « à tous »","source":1},{"order":5,"quote":"b","source":2}])");
}

}  // namespace
}  // namespace vrix::realtime
