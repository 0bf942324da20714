#include "base/json.hpp"

#include <charconv>
#include <algorithm>
#include <map>

#include "base/text.hpp"

namespace vrix::json {

namespace {

// Thrown from the parser's callback to stop at once; never leaves this file.
struct Refused {
  std::string reason;
};

// Follows nlohmann's parser events to refuse texts nested deeper than `kMaxDepth` and to locate the
// objects that repeat a key without a second pass over the text. It keeps one frame per open
// container (its keys, and the key or index of the child being read) and builds a pointer only for
// an object found to repeat a key, once per object, so its memory stays linear in the input.
class DuplicateTracker {
 public:
  DuplicateTracker(Parsed& out, std::size_t budget, std::size_t max_depth)
      : out_(out), budget_(budget), max_depth_(max_depth) {}

  bool on_event(nlohmann::json::parse_event_t event, const Value& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        if (frames_.size() >= max_depth_)
          throw Refused{"invalid JSON: nested deeper than " + std::to_string(max_depth_) + " levels"};
        frames_.push_back(Frame{event == E::array_start, false, 0, {}, {}});
        break;
      case E::key: {
        Frame& f = frames_.back();
        f.current_key = parsed.get<std::string>();
        auto [at, fresh] = f.keys.try_emplace(f.current_key, false);
        if (!fresh && !at->second) {
          at->second = true;
          report(f.current_key);
        }
        break;
      }
      case E::object_end:
      case E::array_end:
        frames_.pop_back();
        advance();
        break;
      case E::value:
        advance();
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool array;
    bool reported;  // this object is already listed in `duplicate_paths`
    std::size_t next_index;
    std::map<std::string, bool> keys;  // each key seen, and whether its repeat is listed
    std::string current_key;
  };

  // The pointer of the innermost open object, from the frames' keys and indexes.
  void report(const std::string& key) {
    std::string path;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      path += '/';
      path += f.array ? std::to_string(f.next_index) : pointer_token(f.current_key);
    }
    // Pointers under long keys repeated in many objects could still outgrow the text: refuse
    // such a text rather than follow it.
    if (path.size() + key.size() > budget_) throw Refused{"invalid JSON: too many repeated keys"};
    budget_ -= path.size() + key.size();
    Frame& f = frames_.back();
    if (!f.reported) {
      f.reported = true;
      out_.duplicate_paths.push_back(path);
    }
    out_.repeated_keys.push_back(Parsed::RepeatedKey{std::move(path), key});
  }
  void advance() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().next_index;
  }

  std::vector<Frame> frames_;
  Parsed& out_;
  std::size_t budget_;
  std::size_t max_depth_;
};

}  // namespace

bool Parsed::has_duplicates_under(std::string_view pointer) const {
  for (const auto& p : duplicate_paths) {
    if (p.size() >= pointer.size() && std::string_view(p).substr(0, pointer.size()) == pointer &&
        (p.size() == pointer.size() || p[pointer.size()] == '/'))
      return true;
  }
  return false;
}

std::vector<std::string> Parsed::repeated_keys_at(std::string_view pointer) const {
  std::vector<std::string> out;
  for (const auto& r : repeated_keys)
    if (r.path == pointer) out.push_back(r.key);
  return out;
}

Result<Parsed> parse(std::string_view text) { return parse(text, kMaxDepth); }

Result<Parsed> parse(std::string_view text, std::size_t max_depth) {
  // nlohmann's reader takes a NUL byte for the end of the input and would drop what follows it;
  // JSON text never holds one raw (a string writes it as \u0000).
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return fail("invalid JSON: a NUL byte at offset " + std::to_string(nul));
  Parsed out;
  DuplicateTracker tracker(out, 2 * text.size() + 4096, std::min(max_depth, kMaxDepth));
  try {
    out.value = Value::parse(
        text.begin(), text.end(),
        [&tracker](int, nlohmann::json::parse_event_t event, Value& parsed) { return tracker.on_event(event, parsed); },
        /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Refused& r) {
    return fail(r.reason);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return out;
}

std::string write(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }
std::string write(const Record& value) { return value.dump(-1, ' ', false, Record::error_handler_t::replace); }

std::size_t utf16_size(const Value& value) { return text::utf16_length(write(value)); }

std::optional<std::int64_t> as_int64(const Value& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> as_uint64(const Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

namespace {

// The length of the well-formed UTF-8 character at the start of `s` (which begins with a byte of
// 0x80 or above), or 0 when it is malformed: overlong forms, surrogates and values above U+10FFFF
// are malformed, as the JSON writer judges them.
std::size_t utf8_length(std::string_view s) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < s.size() && at(i) >= lo && at(i) <= hi;
  };
  unsigned char c = at(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t n = utf8_length(s.substr(i));
      if (n == 0) {
        // Rare: let the writer apply its own replacement rules to the whole text.
        out.resize(start);
        out += write(Value(std::string(s)));
        return;
      }
      i += n;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    run = ++i;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string pointer_token(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

}  // namespace vrix::json
