/*
 * Opens a database under the program's data directory and rewords SQLite's damage errors for the
 * user.
 */
#include "base/database_file.hpp"

#include <fmt/format.h>

#include "base/app_dirs.hpp"

namespace vrix::sqlite {

Result<Connection> open_database(std::string_view identifier, std::string_view file) {
  auto dir = VRIX_TRY(app_data_dir(identifier));
  // Must precede the open, since SQLite creates no missing directories.
  VRIX_TRY(make_directories(dir));
  return Connection::open(dir / std::string(file));
}

Error with_file_named(std::string_view file, Error error, std::string_view fresh_start) {
  if (error.is(kNotADatabase) || error.is(kCorrupt))
    return Error(std::move(error.code), fmt::format("{} is damaged ({}); move it aside to start with {}", file,
                                                    error.text, fresh_start));
  // Other failures, such as a locked database, pass through unchanged.
  return error;
}

}  // namespace vrix::sqlite
