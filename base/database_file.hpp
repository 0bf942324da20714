#pragma once
// A database file of the program: opened in the program's data directory, and named in its errors
// (SQLite's own words name no file).
//
// Threads: any; opening blocks on the file system.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/sqlite.hpp"

namespace vrix::sqlite {

// Resolves the data directory of `identifier`, creates it and opens `file` in it.
Result<Connection> open_database(std::string_view identifier, std::string_view file);

// The error of opening or preparing `file`, with the file named and, when it is damaged, what to do
// and what the user then starts with (`fresh_start`):
// "notes.db is damaged (…); move it aside to start with empty notes".
// The code stays SQLite's, so callers can still tell a damaged file from other failures.
Error with_file_named(std::string_view file, Error error, std::string_view fresh_start);

}  // namespace vrix::sqlite
