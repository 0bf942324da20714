// The configuration read from the environment: what each variable fills, and the README's table of
// variables, which must name exactly what the program reads.
#include "base/config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace vrix {
namespace {

Config config_of(const std::map<std::string, std::string>& environment) {
  return read_config([&](const char* name) -> const char* {
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
  });
}

TEST(Config, EachVariableFillsItsOwnFieldAsWrittenAndAnUnsetOneStaysUnset) {
  // Every variable at a value of its own: a field filled from the wrong variable shows.
  std::map<std::string, std::string> environment;
  for (const auto& v : config_variables()) environment[std::string(v.name)] = "value of " + std::string(v.name);
  const Config all = config_of(environment);
  const Config none = config_of({});
  for (const auto& v : config_variables()) {
    SCOPED_TRACE(std::string(v.name));
    EXPECT_EQ(all.*v.field, "value of " + std::string(v.name));
    EXPECT_FALSE((none.*v.field).has_value());
  }
  // An empty value is kept: whether empty counts as unset is each reader's rule.
  EXPECT_EQ(config_of({{"VRIX_API_URL_DEV", ""}}).api_url, "");
  EXPECT_FALSE(Config::non_empty(config_of({{"VRIX_DEV_CA_FILE", ""}}).ca_file));
}

TEST(Config, NoTwoVariablesShareAFieldOrAName) {
  const auto variables = config_variables();
  for (std::size_t i = 0; i < variables.size(); ++i)
    for (std::size_t j = i + 1; j < variables.size(); ++j) {
      EXPECT_NE(variables[i].name, variables[j].name);
      EXPECT_NE(variables[i].field, variables[j].field) << variables[i].name << " and " << variables[j].name;
    }
}

TEST(Config, AWaylandSessionIsNamedByTheSessionTypeOrAWaylandDisplay) {
  const struct {
    std::map<std::string, std::string> environment;
    bool wayland;
  } cases[] = {
      {{}, false},
      {{{"XDG_SESSION_TYPE", "x11"}}, false},
      {{{"XDG_SESSION_TYPE", "wayland"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"WAYLAND_DISPLAY", ""}}, false},
      {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.environment) trace += k + "=" + v + " ";
    EXPECT_EQ(config_of(c.environment).wayland_session(), c.wayland) << trace;
  }
}

// The variables named in the first column of the README's "Development variables" table.
std::set<std::string> documented_variables() {
  std::ifstream in(std::string(VRIX_SOURCE_DIR) + "/README.md");
  std::set<std::string> out;
  bool in_section = false;
  const std::regex name(R"(`([A-Z][A-Z0-9_]*)[=`])");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) in_section = line == "## Development variables";
    if (!in_section || !line.starts_with("| `")) continue;
    const std::string first = line.substr(0, line.find('|', 1));
    for (std::sregex_iterator it(first.begin(), first.end(), name), end; it != end; ++it) out.insert((*it)[1]);
  }
  return out;
}

TEST(Config, TheReadmeDocumentsEveryDevelopmentVariableAndOnlyVariablesThatAreRead) {
  const auto documented = documented_variables();
  ASSERT_FALSE(documented.empty()) << "no table under \"## Development variables\" in README.md";
  std::set<std::string> read;
  for (const auto& v : config_variables()) {
    read.insert(std::string(v.name));
    if (v.development) {
      EXPECT_TRUE(documented.contains(std::string(v.name))) << v.name << " is not in the README";
    }
  }
  for (const auto& d : documented) EXPECT_TRUE(read.contains(d)) << d << " is in the README but never read";
}

}  // namespace
}  // namespace vrix
