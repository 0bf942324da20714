// The archive module's entry point.
#include "updater/archive_module.hpp"
#include "updater/libarchive_unpack.hpp"

// Passes the call on to the libarchive unpacker. C linkage keeps the symbol equal to
// kUnpackArchive.
extern "C" __attribute__((visibility("default"))) void vrix_unpack_archive(const std::filesystem::path& archive,
                                                                          const std::filesystem::path& target,
                                                                          vrix::Result<void>& out) {
  out = vrix::updater::unpack_archive_with_libarchive(archive, target);
}

// A symbol looked up by name carries no types, so a mismatch must stop the build.
static_assert(std::is_same_v<decltype(vrix_unpack_archive), vrix::updater::UnpackArchive>);
