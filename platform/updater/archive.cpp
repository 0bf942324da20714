/*
 * Forwards unpacking to the archive module, looked up at call time; a failed lookup comes back as
 * an ordinary error.
 */
#include "updater/archive.hpp"

#include "base/module_loader.hpp"
#include "updater/archive_module.hpp"

namespace vrix::updater {

Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& target) {
  auto unpack = module_function<UnpackArchive>(kArchiveModule, kUnpackArchive);
  if (!unpack) return fail(unpack.error());
  Result<void> out;
  (*unpack)(archive, target, out);
  return out;
}

}  // namespace vrix::updater
