#include "notes/resume/docx_text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <bzlib.h>
#include <fmt/format.h>
#include <lzma.h>
#include <pugixml.hpp>
#include <zip.h>
#include <zstd.h>

#include "base/text.hpp"

namespace vrix::notes {

namespace {

// --- the archive --------------------------------------------------------------------------------

// Not named in libzip 1.7's header.
constexpr std::int32_t kMethodZstd = 93;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;
using Member = std::unique_ptr<zip_file_t, ZipFileCloser>;

constexpr std::string_view kNoEndOfCentralDirectory = "invalid Zip archive: could not find the end of the central directory";

std::string open_error_text(zip_error_t& error) {
  const std::string reason = zip_error_strerror(&error);
  switch (zip_error_code_zip(&error)) {
    case ZIP_ER_NOZIP:
      return std::string(kNoEndOfCentralDirectory);
    case ZIP_ER_MULTIDISK:
      return "unsupported Zip archive: Multi-disk ZIP files are not supported";
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
      return "unsupported Zip archive: " + reason;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_MEMORY:
      return "i/o error: " + reason;
    default:
      return "invalid Zip archive: " + reason;
  }
}

Result<Archive> open_archive(std::string_view bytes) {
  // libzip takes bytes too short for an end record (an empty file) for an empty archive; they are no
  // archive at all.
  constexpr std::size_t kEndRecordSize = 22;
  if (bytes.size() < kEndRecordSize) return fail(std::string(kNoEndOfCentralDirectory));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = "i/o error: " + std::string(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(source);
    std::string text = open_error_text(error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_error_fini(&error);
  return Archive(archive);
}

// Reads a member to its end through libzip, which verifies the CRC-32 when it reaches the end.
Result<std::string> read_member(zip_file_t* file, bool compressed_bytes) {
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      zip_error_t* error = zip_file_get_error(file);
      if (zip_error_code_zip(error) == ZIP_ER_CRC) return fail("Invalid checksum");
      return fail(std::string(zip_error_strerror(error)));
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    if (!compressed_bytes && out.size() > kMaxDocxMemberBytes) return fail(std::string(kDocxTooLargeText));
  }
}

// Output of a decompressor, refused once it passes the cap.
class CappedOutput {
 public:
  static constexpr std::size_t kStep = 256 * 1024;
  // Room for the next step of output; false once the cap has been passed.
  bool grow() {
    if (used_ > kMaxDocxMemberBytes) return false;
    data_.resize(used_ + kStep);
    return true;
  }
  std::uint8_t* free_space() { return reinterpret_cast<std::uint8_t*>(data_.data()) + used_; }
  std::size_t free_size() const { return data_.size() - used_; }
  void produced(std::size_t n) { used_ += n; }
  bool over() const { return used_ > kMaxDocxMemberBytes; }
  std::string take() {
    data_.resize(used_);
    return std::move(data_);
  }

 private:
  std::string data_;
  std::size_t used_ = 0;
};

std::string lzma_text(lzma_ret r) {
  switch (r) {
    case LZMA_MEM_ERROR:
      return "LZMA decoding failed: out of memory";
    case LZMA_MEMLIMIT_ERROR:
      return "LZMA decoding failed: memory limit reached";
    case LZMA_FORMAT_ERROR:
      return "LZMA decoding failed: not in the expected format";
    case LZMA_OPTIONS_ERROR:
      return "LZMA decoding failed: unsupported options";
    case LZMA_BUF_ERROR:
      return "LZMA decoding failed: compressed data is truncated";
    default:
      return "LZMA decoding failed: compressed data is corrupt";
  }
}

// A dictionary larger than the largest member read here never helps to decode it.
constexpr std::uint32_t kMaxLzmaDictionaryBytes = 128u * 1024 * 1024;
constexpr std::uint64_t kMaxXzDecoderMemory = 256u * 1024 * 1024;

Result<std::string> run_lzma(lzma_stream& stream, std::string_view input) {
  CappedOutput out;
  stream.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
  stream.avail_in = input.size();
  for (;;) {
    if (!out.grow()) return fail(std::string(kDocxTooLargeText));
    stream.next_out = out.free_space();
    stream.avail_out = out.free_size();
    lzma_ret r = lzma_code(&stream, LZMA_FINISH);
    out.produced(out.free_size() - stream.avail_out);
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK) return fail(lzma_text(r));
  }
  if (out.over()) return fail(std::string(kDocxTooLargeText));
  return out.take();
}

struct LzmaEnd {
  lzma_stream* s;
  ~LzmaEnd() { lzma_end(s); }
};

// A ZIP LZMA member: a 2-byte version, a 2-byte properties length, the LZMA1 properties, then the
// raw stream, which may or may not end with an end marker; the declared size bounds it.
Result<std::string> decode_lzma(std::string_view data, std::optional<std::uint64_t> size) {
  if (data.size() < 4) return fail(lzma_text(LZMA_BUF_ERROR));
  const std::size_t props_size = static_cast<std::uint8_t>(data[2]) | (static_cast<std::size_t>(static_cast<std::uint8_t>(data[3])) << 8);
  if (data.size() < 4 + props_size) return fail(lzma_text(LZMA_BUF_ERROR));
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(data.data()) + 4, props_size) != LZMA_OK)
    return fail(lzma_text(LZMA_OPTIONS_ERROR));
  std::unique_ptr<lzma_options_lzma, decltype(&std::free)> options(static_cast<lzma_options_lzma*>(filters[0].options), &std::free);
  // The dictionary is allocated whole before the first byte is decoded: refused above the cap
  // rather than granted whatever the member's header asks.
  if (options->dict_size > kMaxLzmaDictionaryBytes) return fail(lzma_text(LZMA_MEMLIMIT_ERROR));
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  const std::uint64_t known = size.value_or(UINT64_MAX);
  options->ext_size_low = static_cast<std::uint32_t>(known & 0xFFFFFFFFu);
  options->ext_size_high = static_cast<std::uint32_t>(known >> 32);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_ret r = lzma_raw_decoder(&stream, filters); r != LZMA_OK) return fail(lzma_text(r));
  LzmaEnd end{&stream};
  return run_lzma(stream, data.substr(4 + props_size));
}

Result<std::string> decode_xz(std::string_view data) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_ret r = lzma_stream_decoder(&stream, kMaxXzDecoderMemory, 0); r != LZMA_OK) return fail(lzma_text(r));
  LzmaEnd end{&stream};
  return run_lzma(stream, data);
}

Result<std::string> decode_zstd(std::string_view data) {
  std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), &ZSTD_freeDStream);
  if (!stream) return fail("zstd decoding failed: out of memory");
  CappedOutput out;
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  std::size_t last = 1;
  while (in.pos < in.size || last != 0) {
    if (!out.grow()) return fail(std::string(kDocxTooLargeText));
    ZSTD_outBuffer o{out.free_space(), out.free_size(), 0};
    const std::size_t before_in = in.pos;
    last = ZSTD_decompressStream(stream.get(), &o, &in);
    if (ZSTD_isError(last)) return fail(fmt::format("zstd decoding failed: {}", ZSTD_getErrorName(last)));
    out.produced(o.pos);
    if (o.pos == 0 && in.pos == before_in && last != 0) return fail("zstd decoding failed: compressed data is truncated");
  }
  if (out.over()) return fail(std::string(kDocxTooLargeText));
  return out.take();
}

Result<std::string> decode_bzip2(std::string_view data) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return fail("bzip2 decoding failed: out of memory");
  struct End {
    bz_stream* s;
    ~End() { BZ2_bzDecompressEnd(s); }
  } end{&stream};
  CappedOutput out;
  // bzip2 counts in unsigned int; a member in memory never comes near 4 GB, the cap is far below.
  stream.next_in = const_cast<char*>(data.data());
  stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(data.size(), UINT32_MAX));
  for (;;) {
    if (!out.grow()) return fail(std::string(kDocxTooLargeText));
    stream.next_out = reinterpret_cast<char*>(out.free_space());
    stream.avail_out = static_cast<unsigned>(out.free_size());
    int r = BZ2_bzDecompress(&stream);
    out.produced(out.free_size() - stream.avail_out);
    if (r == BZ_STREAM_END) break;
    if (r != BZ_OK) return fail("bzip2 decoding failed: compressed data is corrupt");
    if (stream.avail_in == 0 && stream.avail_out != 0) return fail("bzip2 decoding failed: compressed data is truncated");
  }
  if (out.over()) return fail(std::string(kDocxTooLargeText));
  return out.take();
}

// Methods libzip cannot decode itself but that we decode from the member's raw bytes.
bool decoded_here(std::int32_t method) {
  return method == ZIP_CM_LZMA || method == ZIP_CM_XZ || method == kMethodZstd || method == ZIP_CM_BZIP2;
}

Result<std::string> decode_raw(std::int32_t method, std::string_view data, std::optional<std::uint64_t> size) {
  switch (method) {
    case ZIP_CM_LZMA:
      return decode_lzma(data, size);
    case ZIP_CM_XZ:
      return decode_xz(data);
    case ZIP_CM_BZIP2:
      return decode_bzip2(data);
    default:
      return decode_zstd(data);
  }
}

// Reads the member `name` whole; every failure to find or open it is the missing-member text.
Result<std::string> read_named_member(zip_t* archive, const std::string& name) {
  const std::string missing(kDocxMissingMemberText);
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return fail(missing);
  const auto i = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, i, 0, &st) != 0) return fail(missing);
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return fail(missing);
  if (!(st.valid & ZIP_STAT_COMP_METHOD)) return fail(missing);
  const std::int32_t method = st.comp_method;

  if (zip_compression_method_supported(method, 0)) {
    Member file(zip_fopen_index(archive, i, 0));
    if (!file) return fail(missing);
    return read_member(file.get(), false);
  }
  if (!decoded_here(method)) return fail(missing);
  // Read raw, then decoded and verified here as libzip would.
  Member file(zip_fopen_index(archive, i, ZIP_FL_COMPRESSED));
  if (!file) return fail(missing);
  const auto raw = VRIX_TRY(read_member(file.get(), true));
  std::optional<std::uint64_t> size;
  if (st.valid & ZIP_STAT_SIZE) size = st.size;
  auto data = VRIX_TRY(decode_raw(method, raw, size));
  if ((st.valid & ZIP_STAT_CRC) &&
      lzma_crc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0) != st.crc)
    return fail("Invalid checksum");
  if (size && *size != data.size()) return fail("Invalid checksum");
  return data;
}

// --- the XML walk -------------------------------------------------------------------------------

constexpr std::string_view kWordNamespaces[] = {"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                                                "http://purl.oclc.org/ooxml/wordprocessingml/main"};
constexpr std::string_view kCompatibilityNamespace = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// What an open element does to the text the reader sees.
enum class Role : std::uint8_t {
  plain,    // nothing of its own; its children decide
  run,      // w:r: its w:tab, w:br and w:cr are characters
  text,     // w:t: its character data is the text
  hidden,   // deleted text, field instructions, the second form of alternate content: nothing inside counts
};

class XmlWalk {
 public:
  explicit XmlWalk(std::string_view xml) : s_(xml) {}

  Result<std::string> run() {
    while (i_ < s_.size()) {
      const std::size_t next = s_.find_first_of("<&", i_);
      const std::size_t stop = next == std::string_view::npos ? s_.size() : next;
      character_data(s_.substr(i_, stop - i_));
      i_ = stop;
      if (i_ == s_.size()) break;
      VRIX_TRY(s_[i_] == '&' ? reference() : markup());
    }
    // A w:t still open at the end keeps what it had.
    if (!open_.empty() && open_.back().role == Role::text) flush_text(open_.back().preserve);
    return std::move(out_);
  }

 private:
  struct Open {
    std::string_view name;
    Role role;
    bool preserve;  // xml:space="preserve" on it or inherited
  };

  std::string where(std::size_t at) const {
    const std::size_t line = static_cast<std::size_t>(std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
    const std::size_t line_start = s_.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t column = line_start == std::string_view::npos || line == 1 ? at + 1 : at - line_start;
    return fmt::format("line {}, column {}", line, column);
  }
  std::unexpected<Error> syntax(std::string_view what, std::size_t at) const {
    return fail(fmt::format("syntax error: {} at {}", what, where(at)));
  }
  std::unexpected<Error> ill_formed(std::string_view what, std::size_t at) const {
    return fail(fmt::format("ill-formed document: {} at {}", what, where(at)));
  }

  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool name_end(char c) { return space(c) || c == '/' || c == '>' || c == '<' || c == '"' || c == '\'' || c == '='; }

  // Only the character data of a w:t that nothing hides is text; the rest (the indentation between
  // elements, field codes, deleted text) is read for its well-formedness alone.
  bool in_text() const { return hidden_ == 0 && !open_.empty() && open_.back().role == Role::text; }
  void character_data(std::string_view data) {
    if (in_text()) t_.append(data);
  }

  // A w:t's content, trimmed of its leading and trailing white space unless xml:space preserves it.
  void flush_text(bool preserve) {
    std::string_view t = t_;
    if (!preserve) {
      while (!t.empty() && space(t.front())) t.remove_prefix(1);
      while (!t.empty() && space(t.back())) t.remove_suffix(1);
    }
    out_.append(t);
    t_.clear();
  }

  // "&…;" in character data.
  Result<void> reference() {
    const std::size_t start = i_;
    std::size_t j = i_ + 1;
    if (j < s_.size() && s_[j] == '#') {
      ++j;
      const bool hex = j < s_.size() && s_[j] == 'x';
      if (hex) ++j;
      const std::size_t digits = j;
      std::uint64_t value = 0;
      while (j < s_.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s_[j])) : std::isdigit(static_cast<unsigned char>(s_[j])))) {
        // Past U+10FFFF the value is invalid anyway; it stops growing so it cannot wrap round.
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit_value(s_[j]);
        ++j;
      }
      if (j >= s_.size() || s_[j] != ';') return syntax("no \";\" after \"&\"", start);
      const std::string ref(s_.substr(start, j + 1 - start));
      if (j == digits || !valid_char(value)) return syntax(fmt::format("invalid character reference {}", ref), start);
      if (in_text()) append_scalar(t_, static_cast<char32_t>(value));
      i_ = j + 1;
      return {};
    }
    while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_' || s_[j] == '-' || s_[j] == '.' || s_[j] == ':'))
      ++j;
    if (j >= s_.size() || s_[j] != ';') return syntax("no \";\" after \"&\"", start);
    const std::string_view name = s_.substr(start + 1, j - start - 1);
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (auto [entity, c] : kEntities) {
      if (name == entity) {
        if (in_text()) t_ += c;
        i_ = j + 1;
        return {};
      }
    }
    return syntax(fmt::format("unrecognized entity &{};", name), start);
  }

  static std::uint64_t digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint64_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint64_t>(c - 'a' + 10);
    return static_cast<std::uint64_t>(c - 'A' + 10);
  }

  static bool valid_char(std::uint64_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
  }

  static void append_scalar(std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // Skips to just past `end`, or fails naming what was left unclosed.
  Result<void> skip_past(std::string_view end, std::string_view what) {
    const std::size_t at = s_.find(end, i_);
    if (at == std::string_view::npos) return syntax(fmt::format("unclosed {}", what), i_);
    i_ = at + end.size();
    return {};
  }

  Result<void> markup() {
    const std::size_t start = i_;
    const std::string_view rest = s_.substr(i_);
    if (rest.starts_with("<?")) return skip_past("?>", "processing instruction or declaration");
    if (rest.starts_with("<!--")) return skip_past("-->", "comment");
    if (rest.starts_with("<![CDATA[")) return cdata();
    if (rest.starts_with("<!")) return doctype(start);
    if (rest.starts_with("</")) return end_tag(start);
    return start_tag(start);
  }

  Result<void> cdata() {
    const std::size_t from = i_ + 9;
    VRIX_TRY(skip_past("]]>", "CDATA section"));
    character_data(s_.substr(from, i_ - 3 - from));
    return {};
  }

  // A document type declaration, its internal subset included, skipped unread: nothing it declares
  // is ever expanded.
  Result<void> doctype(std::size_t start) {
    int brackets = 0;
    for (std::size_t j = start + 2; j < s_.size(); ++j) {
      const char c = s_[j];
      if (c == '"' || c == '\'') {
        const std::size_t close = s_.find(c, j + 1);
        if (close == std::string_view::npos) break;
        j = close;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        i_ = j + 1;
        return {};
      }
    }
    return syntax("unclosed document type declaration", start);
  }

  // --- names ------------------------------------------------------------------------------------

  std::optional<std::string_view> namespace_of(std::string_view prefix) const {
    const auto it = namespaces_.find(prefix);
    if (it == namespaces_.end()) return std::nullopt;
    return it->second;
  }
  // The local name of a WordprocessingML element, or empty for any other. A fragment that never
  // declares its prefixes is read with the usual ones, "w" and "mc".
  std::string_view local_in(std::string_view qname, bool compatibility) const {
    const std::size_t colon = qname.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    const auto uri = namespace_of(prefix);
    bool match;
    if (!uri) {
      match = prefix == (compatibility ? "mc" : "w");
    } else if (compatibility) {
      match = *uri == kCompatibilityNamespace;
    } else {
      match = std::ranges::find(kWordNamespaces, *uri) != std::end(kWordNamespaces);
    }
    return match ? local : std::string_view{};
  }
  std::string_view word(std::string_view qname) const { return local_in(qname, false); }

  struct Attributes {
    std::optional<bool> preserve;  // xml:space
    std::string_view note_type;    // w:type, on footnotes and endnotes
  };

  // The attributes the walk cares about, read leniently from a start tag's text after its name:
  // namespace declarations (kept for the rest of the document), xml:space and w:type.
  Attributes attributes(std::string_view a) {
    Attributes out;
    std::size_t k = 0;
    while (k < a.size()) {
      if (space(a[k]) || a[k] == '/') {
        ++k;
        continue;
      }
      const std::size_t name_start = k;
      while (k < a.size() && !name_end(a[k])) ++k;
      const std::string_view name = a.substr(name_start, k - name_start);
      while (k < a.size() && space(a[k])) ++k;
      if (k >= a.size() || a[k] != '=') {
        if (name.empty()) ++k;
        continue;
      }
      ++k;
      while (k < a.size() && space(a[k])) ++k;
      if (k >= a.size() || (a[k] != '"' && a[k] != '\'')) continue;
      const std::size_t close = a.find(a[k], k + 1);
      if (close == std::string_view::npos) break;
      const std::string_view value = a.substr(k + 1, close - k - 1);
      k = close + 1;
      if (name == "xmlns") {
        namespaces_[std::string_view{}] = value;
      } else if (name.starts_with("xmlns:")) {
        namespaces_[name.substr(6)] = value;
      } else if (name == "xml:space") {
        out.preserve = value == "preserve";
      } else if (word(name) == "type") {
        out.note_type = value;
      }
    }
    return out;
  }

  // --- elements ---------------------------------------------------------------------------------

  bool inside_run() const { return !open_.empty() && open_.back().role == Role::run; }

  // A w:tab, w:br or w:cr of a run stands for a character; elsewhere (a paragraph's tab stops) it
  // is formatting.
  void empty_element(std::string_view name) {
    if (hidden_ > 0 || !inside_run()) return;
    const std::string_view local = word(name);
    if (local == "tab" || local == "ptab") {
      out_ += '\t';
    } else if (local == "br" || local == "cr") {
      out_ += '\n';
    }
  }

  Role role_of(std::string_view name, const Attributes& a) const {
    if (local_in(name, true) == "Fallback") return Role::hidden;  // the Choice was read already
    const std::string_view local = word(name);
    if (local == "r") return Role::run;
    if (local == "t") return Role::text;
    if (local == "del" || local == "moveFrom" || local == "delText" || local == "instrText" || local == "delInstrText")
      return Role::hidden;
    // The separator lines between the body and its notes.
    if ((local == "footnote" || local == "endnote") &&
        (a.note_type == "separator" || a.note_type == "continuationSeparator" || a.note_type == "continuationNotice"))
      return Role::hidden;
    return Role::plain;
  }

  Result<void> end_tag(std::size_t start) {
    std::size_t j = start + 2;
    while (j < s_.size() && !name_end(s_[j])) ++j;
    const std::string_view name = s_.substr(start + 2, j - start - 2);
    while (j < s_.size() && space(s_[j])) ++j;
    if (j >= s_.size()) return syntax("closing tag not closed", start);
    if (s_[j] != '>' || name.empty()) return syntax("malformed closing tag", start);
    if (open_.empty()) return ill_formed(fmt::format("closing tag </{}> with no element open", name), start);
    if (open_.back().name != name)
      return ill_formed(fmt::format("closing tag </{}> does not match the open element <{}>", name, open_.back().name), start);
    const Open closed = open_.back();
    if (closed.role == Role::text && hidden_ == 0) flush_text(closed.preserve);
    if (closed.role == Role::hidden) --hidden_;
    open_.pop_back();
    if (hidden_ == 0 && word(name) == "p") out_ += '\n';
    i_ = j + 1;
    return {};
  }

  Result<void> start_tag(std::size_t start) {
    std::size_t j = start + 1;
    while (j < s_.size() && !name_end(s_[j])) ++j;
    const std::string_view name = s_.substr(start + 1, j - start - 1);
    if (j >= s_.size()) return syntax("tag not closed", start);
    if (name.empty()) return syntax("a tag without a name", start);
    const std::size_t attrs_start = j;
    for (; j < s_.size(); ++j) {
      const char c = s_[j];
      if (c == '"' || c == '\'') {
        const std::size_t close = s_.find(c, j + 1);
        if (close == std::string_view::npos) break;
        j = close;
      } else if (c == '<') {
        return syntax("\"<\" inside a tag", j);
      } else if (c == '/' && j + 1 < s_.size() && s_[j + 1] == '>') {
        attributes(s_.substr(attrs_start, j - attrs_start));
        empty_element(name);
        i_ = j + 2;
        return {};
      } else if (c == '>') {
        if (open_.size() >= kMaxXmlDepth) return syntax(fmt::format("elements nested deeper than {}", kMaxXmlDepth), start);
        const Attributes a = attributes(s_.substr(attrs_start, j - attrs_start));
        const bool inherited = !open_.empty() && open_.back().preserve;
        const Role role = role_of(name, a);
        if (role == Role::hidden) ++hidden_;
        // A w:t inside another keeps to the outer one's text.
        if (role == Role::text && hidden_ == 0 && !t_.empty()) flush_text(inherited);
        open_.push_back({name, role, a.preserve.value_or(inherited)});
        i_ = j + 1;
        return {};
      }
    }
    return syntax("tag not closed", start);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string out_;
  std::string t_;  // the open w:t's text so far
  std::size_t hidden_ = 0;
  std::vector<Open> open_;
  // Declarations are not scoped: a package declares each prefix once, on its root.
  std::unordered_map<std::string_view, std::string_view> namespaces_;
};

}  // namespace

Result<std::string> docx_xml_text(std::string_view xml) { return XmlWalk(xml).run(); }

namespace {

// A part's text: its bytes as UTF-8 without a byte-order mark, walked.
Result<std::string> part_text(std::string_view xml) {
  if (xml.starts_with("\xEF\xBB\xBF")) xml.remove_prefix(3);
  if (!text::is_valid_utf8(xml)) return fail("stream did not contain valid UTF-8");
  return docx_xml_text(xml);
}

// The members of the parts whose text follows the body's, found through the main part's
// relationships: its headers, then its footers, then its footnotes and endnotes, each once.
std::vector<std::string> secondary_parts(zip_t* archive) {
  auto rels = read_named_member(archive, std::string(kDocxRelationshipsName));
  if (!rels) return {};
  pugi::xml_document document;
  if (!document.load_buffer(rels->data(), rels->size(), pugi::parse_default & ~pugi::parse_doctype)) return {};
  constexpr std::string_view kKinds[] = {"/header", "/footer", "/footnotes", "/endnotes"};
  std::vector<std::string> out;
  for (std::string_view kind : kKinds) {
    for (pugi::xml_node rel : document.document_element().children()) {
      const std::string_view type = rel.attribute("Type").as_string();
      if (!type.ends_with(kind) || std::string_view(rel.attribute("TargetMode").as_string()) == "External") continue;
      std::string_view target = rel.attribute("Target").as_string();
      if (target.empty() || target.find("..") != std::string_view::npos) continue;
      // A target is relative to the main part's folder, or absolute in the package.
      std::string member = target.starts_with('/') ? std::string(target.substr(1)) : "word/" + std::string(target);
      if (std::ranges::find(out, member) == out.end() && member != kDocxMemberName) out.push_back(std::move(member));
    }
  }
  return out;
}

}  // namespace

Result<std::string> extract_docx_text(std::string_view bytes) {
  auto archive = VRIX_TRY(open_archive(bytes));
  auto member = VRIX_TRY(read_named_member(archive.get(), std::string(kDocxMemberName)));
  auto text = VRIX_TRY(part_text(member));
  member.clear();
  // The body decides success; a header or footnote part that cannot be read only leaves its text out.
  for (const std::string& name : secondary_parts(archive.get())) {
    if (text.size() > kMaxDocxMemberBytes) break;
    auto part = read_named_member(archive.get(), name);
    if (!part) continue;
    auto more = part_text(*part);
    if (!more || more->empty()) continue;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += *more;
  }
  return text;
}

}  // namespace vrix::notes
