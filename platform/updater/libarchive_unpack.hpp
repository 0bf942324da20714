#pragma once
// The unpacking of update archives on libarchive (archive.hpp says what is taken and refused). The
// program reaches it through the archive module; the tests of the unpacking may call it directly.
#include <filesystem>

#include "base/result.hpp"

namespace vrix::updater {

Result<void> unpack_archive_with_libarchive(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace vrix::updater
