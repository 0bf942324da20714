/*
 * Writes tar archives into a string through libarchive, and reads a folder on disk back as a map
 * from relative path to content. Each TarEntry becomes a header, followed by data for a non-empty
 * file, and libarchive passes the finished bytes to a callback that appends them to the result.
 */
#include "update_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace vrix::test {

namespace {
// Returning the full size tells libarchive that the whole block was taken.
la_ssize_t append(struct archive*, void* out, const void* buffer, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buffer), size);
  return static_cast<la_ssize_t>(size);
}
}  // namespace

std::string make_tar(const std::vector<TarEntry>& entries, bool gzip) {
  std::string out;
  // The owning pointer frees the writer on the throwing paths too.
  std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(a.get());
  if (gzip) archive_write_add_filter_gzip(a.get());
  if (archive_write_open(a.get(), &out, nullptr, append, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a.get()));
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    // A fixed time keeps the entry headers independent of when the test runs.
    archive_entry_set_mtime(entry.get(), 1'700'000'000, 0);
    switch (e.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The size goes into the header, which precedes the data, so it must be known before the
        // header is written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Kind::folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case TarEntry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.data.c_str());
        break;
      case TarEntry::Kind::hardlink:
        // A hard link is a regular entry that names its target and carries no content.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.data.c_str());
        break;
      case TarEntry::Kind::fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
    }
    // Even a libarchive warning counts as failure here.
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
    if (e.kind == TarEntry::Kind::file && !e.data.empty())
      archive_write_data(a.get(), e.data.data(), e.data.size());
  }
  // Closing flushes the last block and the end marker into `out`, so it must come before the
  // return.
  archive_write_close(a.get());
  return out;
}

std::map<std::string, std::string> folder_tree(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    auto rel = e.path().lexically_relative(dir).string();
    // Links are tested first because is_directory() follows them: a link to a folder would
    // otherwise be listed as "dir".
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "dir";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      out[rel] = s.str();
    }
  }
  return out;
}

std::vector<TarEntry> program_entries(const std::string& marker) {
  return {tar_folder("resources"), tar_file("vrix", "#!/bin/sh\necho " + marker + "\n", 0755),
          tar_file("resources/version.txt", marker)};
}

}  // namespace vrix::test
