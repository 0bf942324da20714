#pragma once
// Unpacking an update archive (a tar file, optionally compressed) into a new folder.
//
// Only regular files, folders, symbolic links and hard links are taken. An entry is refused, and the
// whole unpacking fails, when its path is absolute or has a ".." part, when its path goes through a
// symbolic link of the archive, when a hard link names such a path, or when a symbolic link points to
// an absolute path or outside the folder. Owners are not restored and set-id bits are dropped.
#include <filesystem>

#include "base/result.hpp"

namespace vrix::updater {

// Unpacks `archive` into `target`, which must not exist yet (it is created). On failure `target`
// may hold part of the archive; the caller removes it. Any thread; blocks on the file system for the
// whole unpacking (the updater runs it on the blocking pool).
Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace vrix::updater
