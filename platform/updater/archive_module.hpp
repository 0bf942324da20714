#pragma once
// The archive module: the unpacking of update archives with libarchive and the libraries it brings
// (compressors, XML, ACLs), loaded when an update is first installed. Its file and entry point, for
// the program that loads it and the module that defines it.
#include <filesystem>

#include "base/result.hpp"

namespace vrix::updater {

inline constexpr const char* kArchiveModule = "libvrix-archive.so";
inline constexpr const char* kUnpackArchive = "vrix_unpack_archive";
using UnpackArchive = void(const std::filesystem::path& archive, const std::filesystem::path& target, Result<void>& out);

}  // namespace vrix::updater
