#pragma once
// Builds tar archives in memory for the updater's tests, including the hostile entries a real release
// never holds.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vrix::test {

struct TarEntry {
  enum class Kind { file, folder, symlink, hardlink, fifo };
  std::string path;
  Kind kind = Kind::file;
  std::string data;  // file content, or the link's target
  unsigned mode = 0644;
};

inline TarEntry tar_file(std::string path, std::string content, unsigned mode = 0644) {
  return {std::move(path), TarEntry::Kind::file, std::move(content), mode};
}
inline TarEntry tar_folder(std::string path) { return {std::move(path), TarEntry::Kind::folder, "", 0755}; }
inline TarEntry tar_symlink(std::string path, std::string target) {
  return {std::move(path), TarEntry::Kind::symlink, std::move(target), 0777};
}
inline TarEntry tar_hardlink(std::string path, std::string target) {
  return {std::move(path), TarEntry::Kind::hardlink, std::move(target), 0644};
}

// A gzip-compressed tar (or a plain one) of `entries`, in order.
std::string make_tar(const std::vector<TarEntry>& entries, bool gzip = true);

// Every path under `dir` with what it is: file content, "dir" or "-> target" for a symbolic link.
std::map<std::string, std::string> folder_tree(const std::filesystem::path& dir);

// A minimal program folder: the executable "vrix" and one resource file, carrying `marker`.
std::vector<TarEntry> program_entries(const std::string& marker);

}  // namespace vrix::test
