// Records declared with a field table: the writer's member order and nulls, the reader's rules, and
// the page types the generated commands.ts declares from the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "page_commands.hpp"
#include "record_fields.hpp"

namespace vrix {
namespace {

struct Tag {
  std::string label;
  static constexpr std::string_view page_name = "Tag";
  static constexpr auto fields = std::tuple{field("label", &Tag::label)};
};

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

TEST(RecordFields, WritesTheTableOrderWithEmptyOptionalsAsNull) {
  Sample s{"s1", std::nullopt, 3, true, 0.5, {{"a"}, {"b"}}, std::nullopt};
  EXPECT_EQ(json::write(record_to_json(s)),
            R"({"count":3,"id":"s1","note":null,"done":true,"share":0.5,"tags":[{"label":"a"},{"label":"b"}],"pinned":null})");
}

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

TEST(RecordFields, DeclaresPageTypesWithTheRecordsTheyHold) {
  PageInterfaces interfaces;
  EXPECT_EQ(page_type_of<std::vector<Sample>>(interfaces), "Sample[]");
  EXPECT_EQ(page_type_of<std::vector<std::optional<std::string>>>(interfaces), "(string | null)[]");
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces.at("Sample"),
            "export interface Sample {\n  count: number;\n  id: string;\n  note: string | null;\n  done: boolean;\n"
            "  share: number;\n  tags: Tag[];\n  pinned: Tag | null;\n}\n");
  EXPECT_EQ(interfaces.at("Tag"), "export interface Tag {\n  label: string;\n}\n");
}

}  // namespace
}  // namespace vrix
