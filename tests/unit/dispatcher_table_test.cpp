#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <set>

#include "command_catalogue.hpp"
#include "dispatcher.hpp"
#include "page_commands.hpp"

namespace vrix {
namespace {

TEST(CommandCatalogue, Has145UniqueWellFormedNames) {
  std::set<std::string_view> names;
  int sync = 0;
  std::regex form("^[a-z]+(_[a-z]+)*$");
  for (const auto& e : kCommandCatalogue) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_GE(e.name.size(), 4u) << e.name;
    EXPECT_LE(e.name.size(), 29u) << e.name;
    EXPECT_TRUE(std::regex_match(std::string(e.name), form)) << e.name;
    sync += e.kind == Kind::sync;
  }
  EXPECT_EQ(names.size(), 145u);
  // `sign_in` waits for the URL opener's end, so it is asynchronous.
  EXPECT_EQ(sync, 102);
}

TEST(CommandTable, EveryRegisteredCommandAgreesWithTheCatalogue) {
  ASSERT_FALSE(registered_commands().empty());
  for (const CommandEntry* e : registered_commands()) {
    auto it = std::find_if(kCommandCatalogue.begin(), kCommandCatalogue.end(), [&](auto& c) { return c.name == e->name; });
    ASSERT_NE(it, kCommandCatalogue.end()) << e->name << " is not a command the pages know";
    EXPECT_EQ(it->owner, e->owner) << e->name;
    EXPECT_EQ(it->kind, e->kind) << e->name;
    EXPECT_EQ(e->kind == Kind::sync, e->sync != nullptr) << e->name;
    EXPECT_EQ(e->kind == Kind::async, e->async != nullptr) << e->name;
  }
}

TEST(CommandTable, LookupIsExactByteMatch) {
  EXPECT_NE(find_command("get_version"), nullptr);
  for (const char* near : {"Get_version", "get_version ", " get_version", "get-version", "get_versio", "get_versions", ""})
    EXPECT_EQ(find_command(near), nullptr) << '"' << near << '"';
}

// The pages type-check their calls against the committed commands.ts: it must say what this table
// says, or a page could call a command with arguments the native side refuses.
TEST(PageCommands, TheCommittedFileMatchesTheNativeTable) {
  std::ifstream in(std::string(VRIX_SOURCE_DIR) + "/ui/src/bridge/commands.ts", std::ios::binary);
  ASSERT_TRUE(in) << "ui/src/bridge/commands.ts is missing";
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), page_commands_ts())
      << "ui/src/bridge/commands.ts is out of date: cmake --build --preset dev --target commands_ts";
}

TEST(PageCommands, ArgumentsAreWrittenWithTheirTypesAndOptionality) {
  const std::string ts = page_commands_ts();
  EXPECT_NE(ts.find("  capture_chat_frame: { monitorId?: number | null; maxAgeMs?: number | null };\n"), std::string::npos);
  EXPECT_NE(ts.find("  open_external: { url: string };\n"), std::string::npos);
  EXPECT_NE(ts.find("  get_version: Record<string, never>;\n"), std::string::npos);
  EXPECT_NE(ts.find("  'realtime:mic-level',\n"), std::string::npos);
  EXPECT_NE(ts.find("export type EventName = (typeof eventNames)[number];\n"), std::string::npos);
}

// Event names are the exact texts emitted, so each is written once, lower case, in name order.
TEST(PageCommands, EventNamesAreUniqueWellFormedAndSorted) {
  std::regex form("^[a-z]+(-[a-z]+)*(:[a-z]+(-[a-z]+)*)?$");
  const auto names = page_event_names();
  ASSERT_FALSE(names.empty());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(std::regex_match(std::string(names[i]), form)) << names[i];
    if (i > 0) {
      EXPECT_LT(names[i - 1], names[i]) << "out of order or repeated: " << names[i];
    }
  }
}

// Every event of the table has its payload type in the pages' map, in the table's order: a native
// one from its PageEvent (a record by its interface, a value by its type, none as null), one that
// only pages send from the table.
TEST(PageCommands, WritesEveryEventsPayloadType) {
  const std::string ts = page_commands_ts();
  const auto start = ts.find("export interface EventPayload {\n");
  ASSERT_NE(start, std::string::npos);
  const std::string body = ts.substr(start, ts.find("\n}\n", start) - start);
  std::size_t at = 0;
  for (auto name : page_event_names()) {
    const auto found = body.find(fmt::format("\n  '{}': ", name));
    ASSERT_NE(found, std::string::npos) << name << " has no payload type";
    EXPECT_GT(found, at) << name << " is out of order";
    at = found;
  }
  for (std::string_view line : {
           "  'realtime:answer-chunk': AnswerChunk;\n",
           "  'realtime:question-promoted': QuestionPromoted;\n",
           "  'notes:deleted': Deleted;\n",
           "  'realtime:requests': ListenRequest[];\n",
           "  'text-chat-end': T.TextChatEnd;\n",
           "  'realtime:connected': null;\n",
           "  'realtime:mic-level': number | null;\n",
           "  'auth:callback-error': string;\n",
           "  'theme-sync': unknown;\n",
       })
    EXPECT_NE(body.find(line), std::string::npos) << line;
  EXPECT_NE(ts.find("export interface AnswerChunk {\n  accumulated: string;\n  question: string;\n}\n"), std::string::npos);
}

}  // namespace
}  // namespace vrix
