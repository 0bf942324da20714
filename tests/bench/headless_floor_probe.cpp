// The least a headless start must do before its first answer: open the four databases with the
// program's own pragmas and tables, read the settings file, and answer one get_settings line the way
// the program does. The start-up benchmark measures the program against this.
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "account/settings.hpp"
#include "base/app_dirs.hpp"
#include "base/json.hpp"
#include "build_settings.hpp"
#include "databases.hpp"
#include "notes/notes_db.hpp"

int main() {
  using namespace vrix;
  std::string line;
  if (!std::getline(std::cin, line)) return 1;
  auto request = json::parse(line);
  if (!request) return 1;
  const std::string_view id = build::app_identifier;
  const Config config = read_config([](const char* name) -> const char* { return std::getenv(name); });
  if (!notes::open_notes_db(config, id) || !open_resume_db(config, id) || !open_conversations_db(config, id) ||
      !open_usage_outbox_db(config, id))
    return 1;
  account::AppSettings settings = account::default_app_settings();
  auto dir = app_data_dir(config, id);
  if (!dir) return 1;
  std::ifstream file(*dir / account::kSettingsFile, std::ios::binary);
  if (file) {
    std::stringstream text;
    text << file.rdbuf();
    auto stored = json::parse(text.str());
    if (stored && stored->value.is_object() && stored->value.contains(account::kSettingsKey))
      if (auto decoded = account::decode_app_settings(stored->value[account::kSettingsKey])) settings = *decoded;
  }
  json::Record answer;
  answer["id"] = request->value["id"];
  answer["ok"] = to_json(settings);
  std::cout << json::write(answer) << std::endl;
  return 0;
}
