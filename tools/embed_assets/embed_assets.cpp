// Build-time embedder of the front end: compresses every file under a directory as one Brotli
// stream, builds a minimal perfect hash over the URL paths and writes
//   <out>.bin  the compressed files, back to back
//   <out>.cpp  the asset table (keys, offsets into the blob, bucket displacements); the blob itself
//              is pulled in with `.incbin`, so the compiler never sees the bytes
// Outputs are rewritten only when their content changes, so an unchanged front end rebuilds nothing.
//
// usage: vrix_embed_assets --dir <dist> --out <prefix> --function <name> [--quality 0..11]
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "shell/asset_hash.hpp"
#include "shell/content_security.hpp"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;
  std::string compressed;
  std::size_t offset = 0;
  std::string script_hashes;  // HTML pages only
  std::string style_hashes;
};

std::string hash_list(const std::vector<std::string>& blocks) {
  std::string out;
  for (const auto& b : blocks) {
    const auto h = vrix::shell::csp_hash(b);
    if (out.find(h) != std::string::npos) continue;
    if (!out.empty()) out += ' ';
    out += h;
  }
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_if_changed(const fs::path& p, const std::string& content) {
  std::error_code ec;
  if (fs::exists(p, ec)) {
    try {
      if (read_file(p) == content) return;
    } catch (...) {
    }
  }
  fs::create_directories(p.parent_path());
  auto tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

std::string compress(const std::string& data, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

// Hash and displace: buckets largest first, each given the first displacement that puts all of its
// keys into free slots. Returns the displacement per bucket and the slot of every key.
std::pair<std::vector<std::uint32_t>, std::vector<std::size_t>> perfect_hash(const std::vector<std::string>& keys) {
  const std::size_t n = keys.size();
  const std::size_t nb = vrix::shell::asset_bucket_count(n);
  std::vector<std::vector<std::size_t>> buckets(nb);
  for (std::size_t i = 0; i < n; ++i) buckets[vrix::shell::asset_hash(keys[i], 0) % nb].push_back(i);
  std::vector<std::size_t> order(nb);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

  std::vector<std::uint32_t> disp(nb, 0);
  std::vector<std::size_t> slot_of(n);
  std::vector<bool> used(n, false);
  for (auto b : order) {
    if (buckets[b].empty()) continue;
    for (std::uint32_t d = 1;; ++d) {
      if (d == 0xFFFFFFFF) throw std::runtime_error("no perfect hash found");
      std::vector<std::size_t> slots;
      bool ok = true;
      for (auto k : buckets[b]) {
        auto s = vrix::shell::asset_hash(keys[k], d) % n;
        if (used[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
          ok = false;
          break;
        }
        slots.push_back(s);
      }
      if (!ok) continue;
      disp[b] = d;
      for (std::size_t j = 0; j < slots.size(); ++j) {
        used[slots[j]] = true;
        slot_of[buckets[b][j]] = slots[j];
      }
      break;
    }
  }
  return {disp, slot_of};
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, out, function;
  int quality = 11;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--dir") dir = argv[i + 1];
    else if (a == "--out") out = argv[i + 1];
    else if (a == "--function") function = argv[i + 1];
    else if (a == "--quality") quality = std::stoi(argv[i + 1]);
    else {
      std::cerr << "embed_assets: unknown option " << a << "\n";
      return 2;
    }
  }
  if (dir.empty() || out.empty() || function.empty()) {
    std::cerr << "usage: embed_assets --dir <dist> --out <prefix> --function <name> [--quality 0..11]\n";
    return 2;
  }
  try {
    std::vector<File> files;
    if (fs::is_directory(dir)) {
      for (auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        auto rel = fs::relative(e.path(), dir).generic_string();
        const auto content = read_file(e.path());
        File file{"/" + rel, compress(content, quality)};
        if (e.path().extension() == ".html") {
          const auto blocks = vrix::shell::inline_blocks(content);
          file.script_hashes = hash_list(blocks.scripts);
          file.style_hashes = hash_list(blocks.styles);
        }
        files.push_back(std::move(file));
      }
    } else {
      std::cerr << "embed_assets: " << dir << " does not exist; the table is empty (build the front end first)\n";
    }
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.key < b.key; });

    std::string blob;
    for (auto& f : files) {
      f.offset = blob.size();
      blob += f.compressed;
    }
    std::vector<std::string> keys;
    for (auto& f : files) keys.push_back(f.key);
    auto [disp, slot_of] = perfect_hash(keys);
    std::vector<const File*> by_slot(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) by_slot[slot_of[i]] = &files[i];

    fs::path bin = out + ".bin";
    std::string symbol = function + "_blob";
    std::ostringstream cpp;
    cpp << "// Generated by embed_assets from " << dir << "; do not edit.\n"
        << "#include \"shell/assets.hpp\"\n\n";
    if (!files.empty()) {
      cpp << "extern \"C\" const unsigned char " << symbol << "[];\n"
          << "__asm__(\".section .rodata." << symbol << ",\\\"a\\\"\\n\"\n"
          << "        \".balign 16\\n\"\n"
          << "        \".globl " << symbol << "\\n\"\n"
          << "        \".hidden " << symbol << "\\n\"\n"
          << "        \"" << symbol << ":\\n\"\n"
          << "        \".incbin \\\"" << fs::absolute(bin).string() << "\\\"\\n\"\n"
          << "        \".byte 0\\n\"\n"
          << "        \".previous\\n\");\n\n"
          << "namespace {\n"
          << "const vrix::shell::AssetEntry kEntries[] = {\n";
      for (auto* f : by_slot)
        cpp << "    {" << c_string(f->key) << ", " << f->key.size() << ", " << symbol << " + " << f->offset << ", "
            << f->compressed.size() << ", " << c_string(f->script_hashes) << ", " << c_string(f->style_hashes) << "},\n";
      cpp << "};\nconst std::uint32_t kDisplacements[] = {";
      for (std::size_t i = 0; i < disp.size(); ++i) cpp << (i ? ", " : "") << disp[i];
      cpp << "};\n}  // namespace\n\n";
    }
    cpp << "const vrix::shell::AssetTable& " << function << "() {\n";
    if (files.empty())
      cpp << "  static const vrix::shell::AssetTable table({});\n";
    else
      cpp << "  static const vrix::shell::AssetTable table({kEntries, kDisplacements});\n";
    cpp << "  return table;\n}\n";

    write_if_changed(bin, blob);
    write_if_changed(out + ".cpp", cpp.str());
    std::size_t raw = 0;
    for (auto& f : files) raw += f.compressed.size();
    std::cout << "embed_assets: " << files.size() << " files, " << raw << " compressed bytes\n";
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
