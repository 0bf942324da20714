#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "command_catalogue.hpp"
#include "dispatcher.hpp"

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
  EXPECT_EQ(sync, 103);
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

}  // namespace
}  // namespace vrix
