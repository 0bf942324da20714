#include "base/database_file.hpp"

#include <fmt/format.h>

#include "base/app_dirs.hpp"

namespace vrix::sqlite {

Result<Connection> open_database(const Config& config, std::string_view identifier, std::string_view file) {
  auto dir = app_data_dir(config, identifier);
  if (!dir) return fail(dir.error());
  if (auto r = make_directories(*dir); !r) return fail(r.error());
  return Connection::open(*dir / std::string(file));
}

std::string with_file_named(std::string_view file, const std::string& error, std::string_view fresh_start) {
  if (error.find("file is not a database") != std::string::npos ||
      error.find("database disk image is malformed") != std::string::npos)
    return fmt::format("{} is damaged ({}); move it aside to start with {}", file, error, fresh_start);
  return error;
}

}  // namespace vrix::sqlite
