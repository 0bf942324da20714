// Records declared with a field table: the writer's member order and nulls, the reader's rules, and
// the page types the generated commands.ts declares from the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include "page_commands.hpp"
#include "record_fields.hpp"

namespace vrix {
namespace {

// The smallest record with a table. Sample holds it both in a list and as an optional member,
// which exercises nesting.
struct Tag {
  std::string label;
  static constexpr std::string_view page_name = "Tag";
  static constexpr auto fields = std::tuple{field("label", &Tag::label)};
};

// One member for each kind of value: text, integer, boolean, fraction, list of records, and
// optionals of a text and of a record.
struct Sample {
  std::string id;
  std::optional<std::string> note;
  std::int64_t count = 0;
  bool done = false;
  double share = 0;
  std::vector<Tag> tags;
  std::optional<Tag> pinned;
  static constexpr std::string_view page_name = "Sample";
  // Not the members' order: the table's order is the written order.
  static constexpr auto fields =
      std::tuple{field("count", &Sample::count), field("id", &Sample::id), field("note", &Sample::note),
                 field("done", &Sample::done), field("share", &Sample::share),
                 field("tags", &Sample::tags), field("pinned", &Sample::pinned)};
};

enum class Light { red, amber, green };

}  // namespace

// A specialisation has to stand in a namespace that encloses the primary template, so the unnamed
// namespace is closed before it and reopened after it. The texts are matched exactly when read:
// "red" is known, "Red" is not.
template <>
struct EnumTexts<Light> {
  static constexpr std::array values = {std::pair{Light::red, std::string_view("red")},
                                        std::pair{Light::amber, std::string_view("amber")},
                                        std::pair{Light::green, std::string_view("green")}};
};

namespace {

// Has no table of its own; the derived record lists these members in its own table.
struct Base {
  std::string kind;
  std::optional<std::int64_t> size;
};

// A record that adds to a struct it derives from, with an enumeration and a member left out when
// empty.
struct Signal : Base {
  std::string id;
  Light light = Light::red;
  std::optional<std::string> parent;
  std::vector<Light> history;
  std::uint64_t ticks = 0;
  static constexpr std::string_view page_name = "Signal";
  // &Signal::kind has the type of a pointer to a member of Base, so field must accept members
  // inherited from a base. The parent comes last, which lets the tests see the text end correctly
  // with and without it.
  static constexpr auto fields =
      std::tuple{field("id", &Signal::id), field("kind", &Signal::kind), field("size", &Signal::size),
                 field("light", &Signal::light), field("history", &Signal::history), field("ticks", &Signal::ticks),
                 field("parent", &Signal::parent, WhenEmpty::left_out)};
};

TEST(RecordFields, WritesTheTableOrderWithEmptyOptionalsAsNull) {
  // The initialiser follows the members' declaration, starting with the id, while the expected
  // text starts with the count as the table does.
  Sample s{"s1", std::nullopt, 3, true, 0.5, {{"a"}, {"b"}}, std::nullopt};
  EXPECT_EQ(json::write(record_to_json(s)),
            R"({"count":3,"id":"s1","note":null,"done":true,"share":0.5,"tags":[{"label":"a"},{"label":"b"}],"pinned":null})");
}

TEST(RecordFields, WritesEnumerationsAsTextsAndLeavesOutWhatItsFieldSays) {
  Signal plain;
  plain.id = "s";
  plain.kind = "k";
  Signal full = plain;
  full.size = 4;
  full.light = Light::amber;
  full.parent = "p";
  full.history = {Light::green, Light::red};
  // The largest 64-bit value must come out digit for digit; passing through a double would round
  // it to 18446744073709551616.
  full.ticks = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(json::write(record_to_json(plain)), R"({"id":"s","kind":"k","size":null,"light":"red","history":[],"ticks":0})");
  EXPECT_EQ(json::write(record_to_json(full)),
            R"({"id":"s","kind":"k","size":4,"light":"amber","history":["green","red"],"ticks":18446744073709551615,"parent":"p"})");
}

// The text writer and the tree writer give the same bytes, escapes and fractions included.
TEST(RecordFields, TheTextWriterWritesWhatTheTreeWriterWrites) {
  // The values are chosen where two writers could easily differ: control characters, the line
  // separator U+2028, a byte that is not valid UTF-8, a whole number held as a double, and a very
  // small fraction. The lowest 64-bit integer is written as a subtraction because its positive
  // counterpart does not fit the type.
  const Sample samples[] = {
      {"s1", std::nullopt, 3, true, 0.5, {{"a"}, {"b"}}, std::nullopt},
      {"quote \" back\\slash \n tab\t \x01 é « »", "note", -9'223'372'036'854'775'807 - 1, false, 1.0, {}, Tag{"p"}},
      {"", "", 0, false, 1e-300, {{""}}, Tag{"\x7f\u2028"}},
      {"bad \xff utf-8", std::nullopt, 1, true, -0.25, {}, std::nullopt},
  };
  for (const auto& s : samples) {
    EXPECT_EQ(record_text(s).text, json::write(record_to_json(s))) << s.id;
    // The same record twice in a list also covers the brackets and the separator between elements.
    EXPECT_EQ(record_text(std::vector<Sample>{s, s}).text, json::write(field_value_to_json(std::vector<Sample>{s, s})));
  }
  Signal signal;
  // Written first without a parent and then with one, so the left-out member is compared in both
  // states.
  signal.light = Light::green;
  signal.size = 7;
  EXPECT_EQ(record_text(signal).text, json::write(record_to_json(signal)));
  signal.parent = "p";
  EXPECT_EQ(record_text(signal).text, json::write(record_to_json(signal)));
  EXPECT_EQ(record_text(std::optional<Signal>()).text, "null");
}

TEST(RecordFields, ReadsEnumerationsByTheirTexts) {
  auto parsed = json::parse(R"({"id":"s","kind":"k","light":"green","history":["amber"],"ticks":5})");
  ASSERT_TRUE(parsed);
  auto s = record_from_json<Signal>(parsed->value);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->light, Light::green);
  EXPECT_EQ(s->history, std::vector<Light>{Light::amber});
  // Size and parent are both missing from the input and both read as empty, although the writer
  // treats them differently: null for one, nothing for the other.
  EXPECT_FALSE(s->parent.has_value());
  EXPECT_FALSE(s->size.has_value());

  // An error names the record and the member. A bad element of a list is reported under the list's
  // member, without its position.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"id":"s","kind":"k","light":"blue","history":[],"ticks":0})", R"(Signal.light: unknown value "blue")"},
      {R"({"id":"s","kind":"k","light":0,"history":[],"ticks":0})", "Signal.light: expected a string"},
      {R"({"id":"s","kind":"k","light":"red","history":["Red"],"ticks":0})", R"(Signal.history: unknown value "Red")"},
      {R"({"id":"s","kind":"k","light":"red","history":[],"ticks":-1})", "Signal.ticks: expected a non-negative integer"},
  };
  for (const auto& c : cases) {
    auto p = json::parse(c.text);
    ASSERT_TRUE(p) << c.text;
    auto r = record_from_json<Signal>(p->value);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// The input is not in table order, which the reader accepts. A whole number is good enough for the
// fraction member, and the absent note becomes an empty optional.
TEST(RecordFields, ReadsWhatItWritesAndIgnoresUnknownMembers) {
  auto parsed = json::parse(R"({"id":"s1","count":-2,"done":false,"share":1,"tags":[],"pinned":{"label":"p"},"extra":1})");
  ASSERT_TRUE(parsed);
  auto s = record_from_json<Sample>(parsed->value);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->id, "s1");
  EXPECT_EQ(s->count, -2);
  EXPECT_FALSE(s->note.has_value());
  ASSERT_TRUE(s->pinned.has_value());
  EXPECT_EQ(s->pinned->label, "p");
}

// For a member that is not optional, null counts as missing. A fraction is refused for an integer
// instead of being cut to 1. An error inside a nested record keeps its own text and gets the outer
// member in front, as in "Sample.tags: Tag.label: expected a string".
TEST(RecordFields, RefusesTheFirstFaultyMemberByName) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"([])", "expected an object for Sample"},
      {R"({"id":"s","done":true,"share":0,"tags":[]})", "Sample.count: missing"},
      {R"({"count":null,"id":"s","done":true,"share":0,"tags":[]})", "Sample.count: missing"},
      {R"({"count":1.5,"id":"s","done":true,"share":0,"tags":[]})", "Sample.count: expected an integer"},
      {R"({"count":1,"id":"s","note":3,"done":true,"share":0,"tags":[]})", "Sample.note: expected a string"},
      {R"({"count":1,"id":"s","done":"yes","share":0,"tags":[]})", "Sample.done: expected a boolean"},
      {R"({"count":1,"id":"s","done":true,"share":0,"tags":[{"label":2}]})", "Sample.tags: Tag.label: expected a string"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    auto s = record_from_json<Sample>(parsed->value);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error(), c.error) << c.text;
  }
}

// page_type_of returns the type expression and adds the interface of each record it meets to the
// map. Asking for a list of Sample therefore declares Tag as well, and the list of texts adds
// nothing, which leaves two entries.
TEST(RecordFields, DeclaresPageTypesWithTheRecordsTheyHold) {
  PageInterfaces interfaces;
  EXPECT_EQ(page_type_of<std::vector<Sample>>(interfaces), "Sample[]");
  // The parentheses matter in TypeScript: without them, "string | null[]" would mean a text or an
  // array of nulls.
  EXPECT_EQ(page_type_of<std::vector<std::optional<std::string>>>(interfaces), "(string | null)[]");
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces.at("Sample"),
            "export interface Sample {\n  count: number;\n  id: string;\n  note: string | null;\n  done: boolean;\n"
            "  share: number;\n  tags: Tag[];\n  pinned: Tag | null;\n}\n");
  EXPECT_EQ(interfaces.at("Tag"), "export interface Tag {\n  label: string;\n}\n");

  // An enumeration is the union of its texts; a member left out when empty may be missing.
  EXPECT_EQ(page_type_of<Signal>(interfaces), "Signal");
  // The inherited kind and size appear directly in this interface, with no interface for Base. The
  // enumeration's union needs parentheses in the list for the same reason as above.
  EXPECT_EQ(interfaces.at("Signal"),
            "export interface Signal {\n  id: string;\n  kind: string;\n  size: number | null;\n"
            "  light: 'red' | 'amber' | 'green';\n  history: ('red' | 'amber' | 'green')[];\n  ticks: number;\n"
            "  parent?: string;\n}\n");
}

}  // namespace
}  // namespace vrix
