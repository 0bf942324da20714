/*
 * Finds the first null backend pointer in a Platform by walking a local table of presence flags
 * and names, so a caller gets one name even when several are missing.
 */
#include "shell/platform.hpp"

#include <utility>

namespace vrix::platform {

std::optional<std::string_view> missing_backend(const Platform& p) {
  // A field added to Platform goes unchecked until it gets a row here. The names are literals, so
  // the returned view outlives the table.
  const std::pair<bool, std::string_view> backends[] = {
      {p.audio_input != nullptr, "audio input"},
      {p.displays != nullptr, "displays"},
      {p.keychain != nullptr, "keychain"},
      {p.opener != nullptr, "URL opener"},
      {p.shortcuts != nullptr, "shortcuts"},
      {p.permissions != nullptr, "permissions"},
      {p.identity != nullptr, "identity"},
      {p.private_cursor != nullptr, "private cursor"},
      {p.spawner != nullptr, "process spawner"},
      {p.screen_tops != nullptr, "screen tops"},
      {p.install_location != nullptr, "install location"},
      {p.clock != nullptr, "clock"},
      {p.file_dialog != nullptr, "file dialog"},
      {p.pdf_engine != nullptr, "PDF engine"},
  };
  for (const auto& [present, name] : backends)
    if (!present) return name;
  return std::nullopt;
}

}  // namespace vrix::platform
