#include "notes/resume/docx_text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <bzlib.h>
#include <fmt/format.h>
#include <lzma.h>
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
  if (lzma_ret r = lzma_stream_decoder(&stream, 256u * 1024 * 1024, 0); r != LZMA_OK) return fail(lzma_text(r));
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

Result<std::string> read_document_member(zip_t* archive) {
  const std::string missing(kDocxMissingMemberText);
  const zip_int64_t index = zip_name_locate(archive, std::string(kDocxMemberName).c_str(), ZIP_FL_ENC_RAW);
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
  auto raw = read_member(file.get(), true);
  if (!raw) return raw;
  std::optional<std::uint64_t> size;
  if (st.valid & ZIP_STAT_SIZE) size = st.size;
  auto data = decode_raw(method, *raw, size);
  if (!data) return data;
  if ((st.valid & ZIP_STAT_CRC) &&
      lzma_crc32(reinterpret_cast<const std::uint8_t*>(data->data()), data->size(), 0) != st.crc)
    return fail("Invalid checksum");
  if (size && *size != data->size()) return fail("Invalid checksum");
  return data;
}

// --- the XML walk -------------------------------------------------------------------------------

class XmlWalk {
 public:
  explicit XmlWalk(std::string_view xml) : s_(xml) {}

  Result<std::string> run() {
    while (i_ < s_.size()) {
      const std::size_t next = s_.find_first_of("<&", i_);
      const std::size_t stop = next == std::string_view::npos ? s_.size() : next;
      out_.append(s_.substr(i_, stop - i_));
      i_ = stop;
      if (i_ == s_.size()) break;
      Result<void> r = s_[i_] == '&' ? reference() : markup();
      if (!r) return fail(r.error());
    }
    return std::move(out_);
  }

 private:
  std::string where(std::size_t at) const {
    const std::size_t line = static_cast<std::size_t>(std::count(s_.begin(), s_.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
    const std::size_t line_start = s_.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t column = line_start == std::string_view::npos || line == 1 ? at + 1 : at - line_start;
    return fmt::format("line {}, column {}", line, column);
  }
  std::unexpected<std::string> syntax(std::string_view what, std::size_t at) const {
    return fail(fmt::format("syntax error: {} at {}", what, where(at)));
  }
  std::unexpected<std::string> ill_formed(std::string_view what, std::size_t at) const {
    return fail(fmt::format("ill-formed document: {} at {}", what, where(at)));
  }

  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool name_end(char c) { return space(c) || c == '/' || c == '>' || c == '<' || c == '"' || c == '\'' || c == '='; }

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
      append_scalar(static_cast<char32_t>(value));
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
        out_ += c;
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

  void append_scalar(char32_t c) {
    if (c < 0x80) {
      out_ += static_cast<char>(c);
    } else if (c < 0x800) {
      out_ += static_cast<char>(0xC0 | (c >> 6));
      out_ += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out_ += static_cast<char>(0xE0 | (c >> 12));
      out_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out_ += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out_ += static_cast<char>(0xF0 | (c >> 18));
      out_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out_ += static_cast<char>(0x80 | (c & 0x3F));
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
    if (rest.starts_with("<![CDATA[")) return skip_past("]]>", "CDATA section");
    if (rest.starts_with("<!")) return doctype(start);
    if (rest.starts_with("</")) return end_tag(start);
    return start_tag(start);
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

  Result<void> end_tag(std::size_t start) {
    std::size_t j = start + 2;
    while (j < s_.size() && !name_end(s_[j])) ++j;
    const std::string_view name = s_.substr(start + 2, j - start - 2);
    while (j < s_.size() && space(s_[j])) ++j;
    if (j >= s_.size()) return syntax("closing tag not closed", start);
    if (s_[j] != '>' || name.empty()) return syntax("malformed closing tag", start);
    if (open_.empty()) return ill_formed(fmt::format("closing tag </{}> with no element open", name), start);
    if (open_.back() != name)
      return ill_formed(fmt::format("closing tag </{}> does not match the open element <{}>", name, open_.back()), start);
    open_.pop_back();
    if (name == "w:p") out_ += '\n';
    i_ = j + 1;
    return {};
  }

  Result<void> start_tag(std::size_t start) {
    std::size_t j = start + 1;
    while (j < s_.size() && !name_end(s_[j])) ++j;
    const std::string_view name = s_.substr(start + 1, j - start - 1);
    if (j >= s_.size()) return syntax("tag not closed", start);
    if (name.empty()) return syntax("a tag without a name", start);
    for (; j < s_.size(); ++j) {
      const char c = s_[j];
      if (c == '"' || c == '\'') {
        const std::size_t close = s_.find(c, j + 1);
        if (close == std::string_view::npos) break;
        j = close;
      } else if (c == '<') {
        return syntax("\"<\" inside a tag", j);
      } else if (c == '/' && j + 1 < s_.size() && s_[j + 1] == '>') {
        i_ = j + 2;  // an empty-element tag adds nothing
        return {};
      } else if (c == '>') {
        if (open_.size() >= kMaxXmlDepth) return syntax(fmt::format("elements nested deeper than {}", kMaxXmlDepth), start);
        open_.push_back(name);
        i_ = j + 1;
        return {};
      }
    }
    return syntax("tag not closed", start);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string out_;
  std::vector<std::string_view> open_;
};

}  // namespace

Result<std::string> docx_xml_text(std::string_view xml) { return XmlWalk(xml).run(); }

Result<std::string> extract_docx_text(std::string_view bytes) {
  auto archive = open_archive(bytes);
  if (!archive) return fail(archive.error());
  auto member = read_document_member(archive->get());
  if (!member) return fail(member.error());
  std::string_view xml = *member;
  if (xml.starts_with("\xEF\xBB\xBF")) xml.remove_prefix(3);
  if (!text::is_valid_utf8(xml)) return fail("stream did not contain valid UTF-8");
  return docx_xml_text(xml);
}

}  // namespace vrix::notes
