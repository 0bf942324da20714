// Native code emits only through a `PageEvent`, whose name the compiler checks against the event
// table, and the event bus takes no bare string. Two things the compiler cannot see are checked here
// from the sources: each native event is declared by one `PageEvent` only (a second declaration could
// give the same name another payload type than the one the pages are generated with), and nothing
// but the typed events and the relay of a page's own emit makes a message for the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "page_events.hpp"
#include "shell/event_bus.hpp"

namespace vrix {
namespace {

// `PageEvent<…> kName{"event"}` in a source text: the events it declares.
std::vector<std::string> declared_in(const std::string& text) {
  static const std::regex declaration(R"re(PageEvent<[^;{]*>\s*k\w+\s*\{\s*"([^"]+)"\s*\})re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// Types derived from the bus's message: each one can put any name on the bus.
std::vector<std::string> message_makers_in(const std::string& text) {
  static const std::regex derived(R"re((?:struct|class)\s+(\w+)(?:\s+final)?\s*:\s*(?:public\s+)?(?:shell::)?EventMessage\b)re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), derived); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

TEST(PageEvents, TheScannerFindsDeclarationsAndMessageMakers) {
  const std::string fixture = R"(
    inline constexpr PageEvent<> kConnectedEvent{"realtime:connected"};
    inline constexpr PageEvent<std::optional<double>> kMicLevelEvent{"realtime:mic-level"};
    constexpr PageEvent<AnswerChunk> kAnswerChunkEvent{ "realtime:answer-chunk" };
    void emit_transcript_item(shell::EventBus& events, const PageEvent<TranscriptItem>& event, const TranscriptItem& item);
    struct Sneaky final : shell::EventMessage {};
    class Other : public EventMessage {};
    struct Unrelated : shell::EventMessageQueue {};
  )";
  EXPECT_EQ(declared_in(fixture),
            (std::vector<std::string>{"realtime:connected", "realtime:mic-level", "realtime:answer-chunk"}));
  EXPECT_EQ(message_makers_in(fixture), (std::vector<std::string>{"Sneaky", "Other"}));
}

// A source text without its line comments: the examples in them declare nothing.
std::string code_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string out, line;
  while (std::getline(in, line)) {
    const auto comment = line.find("//");
    out.append(line, 0, comment);
    out += '\n';
  }
  return out;
}

TEST(PageEvents, EachNativeEventIsDeclaredOnceAndNothingElseMakesMessages) {
  std::map<std::string, std::vector<std::string>> declared;  // event → the files declaring it
  std::map<std::string, std::string> makers;                 // message type → its file
  for (const char* root : {"src", "platform"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(VRIX_SOURCE_DIR) / root)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
      const std::string text = code_of(entry.path());
      if (text.find("EventMessage") == std::string::npos && text.find("PageEvent<") == std::string::npos) continue;
      const auto relative = std::filesystem::relative(entry.path(), VRIX_SOURCE_DIR).string();
      for (auto& name : declared_in(text)) declared[name].push_back(relative);
      for (auto& type : message_makers_in(text)) makers[type] = relative;
    }
  }
  std::set<std::string> native;
  for (const auto& e : kPageEvents)
    if (e.origin == EventOrigin::native) native.emplace(e.name);
  for (const auto& name : native) {
    auto it = declared.find(name);
    ASSERT_NE(it, declared.end()) << name << " is a native event that no PageEvent declares";
    EXPECT_EQ(it->second.size(), 1u) << name << " is declared in " << ::testing::PrintToString(it->second);
  }
  EXPECT_EQ(declared.size(), native.size()) << "a PageEvent names an event the table does not mark native";
  // The typed events' message and the relay of a page's emit; nothing else.
  EXPECT_EQ(makers, (std::map<std::string, std::string>{{"PageEventMessage", "src/page_events.hpp"},
                                                        {"PageSentEvent", "platform/shell/page_permissions.cpp"}}));
}

// What the compiler enforces, shown on the values it lets through: a typed event writes its payload
// from its type, and one without a payload sends null.
struct Recorder final : shell::EventSink {
  void deliver(const shell::Event& event) noexcept override { events.push_back(event); }
  std::vector<shell::Event> events;
};

struct Step {
  std::int64_t count = 0;
  std::optional<std::string> label;
  static constexpr std::string_view page_name = "Step";
  static constexpr auto fields = std::tuple{field("count", &Step::count), field("label", &Step::label)};
};

TEST(PageEvents, PayloadsAreWrittenFromTheirType) {
  // Real event names: a PageEvent cannot be made for any other.
  constexpr PageEvent<> none{"realtime:connected"};
  constexpr PageEvent<std::string> text{"realtime:answer-error"};
  constexpr PageEvent<std::optional<double>> level{"realtime:mic-level"};
  constexpr PageEvent<Step> record{"update:progress"};
  struct Cases {
    shell::EventMessage message;
    std::string name;
    std::string payload;
  };
  const std::vector<Cases> cases = {
      {none(), "realtime:connected", "null"},
      {text("Pourquoi \"nous\" ?\n"), "realtime:answer-error", R"("Pourquoi \"nous\" ?\n")"},
      {level(0.25), "realtime:mic-level", "0.25"},
      {level(std::nullopt), "realtime:mic-level", "null"},
      // Table order, not key order; an empty optional member is written as null.
      {record(Step{3, std::nullopt}), "update:progress", R"({"count":3,"label":null})"},
      {record(Written<Step>{json::Text::raw(R"({"count":4,"label":"x"})")}), "update:progress", R"({"count":4,"label":"x"})"},
  };
  auto sink = std::make_shared<Recorder>();
  shell::EventBus bus;
  bus.add_sink(sink);
  for (const auto& c : cases) bus.emit(c.message);
  bus.emit_to("listen", none());
  ASSERT_EQ(sink->events.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(sink->events[i].name, cases[i].name) << i;
    EXPECT_EQ(sink->events[i].payload.text, cases[i].payload) << i;
    EXPECT_EQ(sink->events[i].target, std::nullopt) << i;
  }
  EXPECT_EQ(sink->events.back().target, "listen");
  EXPECT_TRUE(none == "realtime:connected");
  EXPECT_FALSE(none == "realtime:disconnected");
}

}  // namespace
}  // namespace vrix
