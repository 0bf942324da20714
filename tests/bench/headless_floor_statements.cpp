// Writes, as a C header, what a headless start does to reach its first answer, for the honest floor
// (headless_floor.c): the statements the program runs on each of its four databases when they exist
// already, traced through SQLite with their bound values written in, in the order they run; and the
// answer to get_settings when no settings are stored.
//   headless_floor_statements OUT.h
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/settings.hpp"
#include "base/config.hpp"
#include "base/json.hpp"
#include "build_settings.hpp"
#include "databases.hpp"
#include "notes/notes_db.hpp"

namespace {

std::vector<std::string>* recording = nullptr;

int trace(unsigned type, void*, void* statement, void* text) {
  if (type != SQLITE_TRACE_STMT || !recording) return 0;
  // Statements of a trigger come as comments; the trigger runs again with its own statement.
  if (std::strncmp(static_cast<const char*>(text), "--", 2) == 0) return 0;
  auto* stmt = static_cast<sqlite3_stmt*>(statement);
  char* expanded = sqlite3_expanded_sql(stmt);
  recording->push_back(expanded ? expanded : sqlite3_sql(stmt));
  sqlite3_free(expanded);
  return 0;
}

int trace_every_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace, nullptr);
  return SQLITE_OK;
}

// A C string literal: octal escapes of three digits, so no escape runs into the text after it.
std::string c_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vrix;
  if (argc != 2) return 2;
  char name[] = "/tmp/vrix-floor-statements-XXXXXX";
  if (!mkdtemp(name)) return 1;
  const std::filesystem::path dir = name;
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  const std::string_view id = build::app_identifier;

  const Config config = read_config([](const char* name) { return std::getenv(name); });

  using Open = bool (*)(const Config&, std::string_view);
  const std::pair<std::string_view, Open> databases[] = {
      {notes::kNotesDbFile, [](const Config& c, std::string_view i) { return notes::open_notes_db(c, i).has_value(); }},
      {kResumeDbFile, [](const Config& c, std::string_view i) { return open_resume_db(c, i).has_value(); }},
      {kConversationsDbFile, [](const Config& c, std::string_view i) { return open_conversations_db(c, i).has_value(); }},
      {kUsageOutboxDbFile, [](const Config& c, std::string_view i) { return open_usage_outbox_db(c, i).has_value(); }},
  };
  // The first start makes the files; every later start finds them.
  for (const auto& [file, open] : databases)
    if (!open(config, id)) return 1;
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(&trace_every_connection));
  std::vector<std::vector<std::string>> statements(std::size(databases));
  for (std::size_t i = 0; i < std::size(databases); ++i) {
    recording = &statements[i];
    if (!databases[i].second(config, id)) return 1;
  }
  recording = nullptr;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "/* Made by headless_floor_statements from the program's own databases. */\n";
  for (std::size_t i = 0; i < statements.size(); ++i) {
    out << "static const char *const floor_statements_" << i << "[] = {\n";
    for (const auto& s : statements[i]) out << "  " << c_literal(s) << ",\n";
    out << "  0};\n";
  }
  out << "struct floor_db {\n  const char *file;\n  const char *const *statements;\n};\n";
  out << "static const struct floor_db floor_dbs[] = {\n";
  for (std::size_t i = 0; i < statements.size(); ++i)
    out << "  {" << c_literal(databases[i].first) << ", floor_statements_" << i << "},\n";
  out << "};\n";
  out << "static const char floor_identifier[] = " << c_literal(id) << ";\n";
  out << "static const char floor_settings_file[] = " << c_literal(account::kSettingsFile) << ";\n";
  out << "static const char floor_default_settings[] = "
      << c_literal(json::write(account::to_json(account::default_app_settings()))) << ";\n";
  return out ? 0 : 1;
}
