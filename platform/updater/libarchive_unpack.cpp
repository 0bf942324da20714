#include "updater/libarchive_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace vrix::updater {

namespace {

namespace fs = std::filesystem;

struct ReaderDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};

std::string archive_text(struct archive* a) {
  const char* s = archive_error_string(a);
  return s ? s : "unknown archive error";
}

using Parts = std::vector<std::string>;

// The parts of a path relative to the folder: "./" and "." parts dropped, nothing when the path is
// absolute or has a ".." part.
std::optional<Parts> relative_parts(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  Parts parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string join(const Parts& parts, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += (i ? "/" : "") + parts[i];
  return s;
}

// Whether a symbolic link at `link` with content `target` stays inside the folder, judged on the
// text alone (links inside the folder's paths are refused separately, so the text is what counts).
bool link_stays_inside(const Parts& link, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  Parts at(link.begin(), link.end() - 1);
  std::size_t start = 0;
  while (start <= target.size()) {
    auto end = target.find('/', start);
    auto part = target.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
    } else if (!part.empty() && part != ".") {
      at.emplace_back(part);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

class EntryChecker {
 public:
  // The checked parts of `path`, or the reason to refuse it.
  Result<Parts> check_path(std::string_view path) const {
    auto parts = relative_parts(path);
    if (!parts) return fail(fmt::format("the update archive entry \"{}\" would land outside the program folder", path));
    for (std::size_t n = 1; n < parts->size(); ++n)
      if (links_.contains(join(*parts, n)))
        return fail(fmt::format("the update archive entry \"{}\" goes through the symbolic link \"{}\"", path,
                                join(*parts, n)));
    return *parts;
  }
  void add_link(const Parts& parts) { links_.insert(join(parts, parts.size())); }

 private:
  std::set<std::string> links_;
};

// The text of each link is judged as it arrives, but a link through another link ("d/l1 -> ..",
// then "l2 -> d/l1/..") only shows where it leads once both exist: every link of the unpacked
// folder is resolved on the disk and must stay inside it.
Result<void> check_links_resolve_inside(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    std::error_code resolve_error;
    const fs::path resolved = fs::weakly_canonical(it->path(), resolve_error);
    const auto relative = resolved.lexically_relative(root);
    if (resolve_error || relative.empty() || *relative.begin() == "..")
      return fail(fmt::format("the update archive entry \"{}\" is a symbolic link pointing outside the program folder",
                              it->path().lexically_relative(root).string()));
  }
  if (ec) return fail(fmt::format("cannot check the unpacked update: {}", ec.message()));
  return {};
}

}  // namespace

Result<void> unpack_archive_with_libarchive(const fs::path& archive, const fs::path& target) {
  std::error_code ec;
  if (!fs::create_directory(target, ec) || ec)
    return fail(fmt::format("cannot create {}: {}", target.string(), ec ? ec.message() : "it exists already"));
  // Resolved, so that libarchive's symbolic-link guard never trips over links above the folder.
  const fs::path root = fs::canonical(target, ec);
  if (ec) return fail(fmt::format("cannot resolve {}: {}", target.string(), ec.message()));

  std::unique_ptr<struct archive, ReaderDeleter> reader(archive_read_new());
  archive_read_support_format_tar(reader.get());
  archive_read_support_filter_all(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK)
    return fail("the update archive cannot be read: " + archive_text(reader.get()));

  std::unique_ptr<struct archive, WriterDeleter> writer(archive_write_disk_new());
  // Our own checks come first; these are libarchive's own guards behind them.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  EntryChecker checker;
  std::size_t entries = 0;
  while (true) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail("the update archive is damaged: " + archive_text(reader.get()));

    const char* name = archive_entry_pathname(entry);
    if (!name) return fail("the update archive has an entry without a usable name");
    auto parts = VRIX_TRY(checker.check_path(name));
    if (parts.empty()) continue;  // the folder itself

    const char* hardlink = archive_entry_hardlink(entry);
    auto type = archive_entry_filetype(entry);
    if (hardlink) {
      auto link_parts = VRIX_TRY(checker.check_path(hardlink));
      if (link_parts.empty()) return fail(fmt::format("the update archive entry \"{}\" is a hard link to the folder", name));
      archive_entry_set_hardlink(entry, (root / join(link_parts, link_parts.size())).c_str());
    } else if (type == AE_IFLNK) {
      const char* to = archive_entry_symlink(entry);
      if (!to || !link_stays_inside(parts, to))
        return fail(fmt::format("the update archive entry \"{}\" is a symbolic link pointing outside the program folder ({})",
                                name, to ? to : ""));
      checker.add_link(parts);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return fail(fmt::format("the update archive entry \"{}\" is not a file, folder or link", name));
    }

    archive_entry_set_pathname(entry, (root / join(parts, parts.size())).c_str());
    // No setuid, setgid or sticky bit, and nothing writable by every user.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0775);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return fail(fmt::format("cannot unpack \"{}\": {}", name, archive_text(writer.get())));
    if (archive_entry_size(entry) > 0 && !hardlink) {
      const void* buffer = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      while ((r = archive_read_data_block(reader.get(), &buffer, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), buffer, size, offset) != ARCHIVE_OK)
          return fail(fmt::format("cannot unpack \"{}\": {}", name, archive_text(writer.get())));
      }
      if (r != ARCHIVE_EOF) return fail("the update archive is damaged: " + archive_text(reader.get()));
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return fail(fmt::format("cannot unpack \"{}\": {}", name, archive_text(writer.get())));
    ++entries;
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return fail("cannot finish unpacking the update: " + archive_text(writer.get()));
  if (entries == 0) return fail("the update archive is empty");
  return check_links_resolve_inside(root);
}

}  // namespace vrix::updater
