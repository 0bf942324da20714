#include "base/json.hpp"

#include <set>

#include "base/text.hpp"

namespace vrix::json {

namespace {

// Builds JSON pointers of the containers while nlohmann's parser reports its events, so that a
// repeated key can be located without a second pass over the text.
class DuplicateTracker {
 public:
  explicit DuplicateTracker(std::vector<std::string>& out) : out_(out) {}

  bool on_event(nlohmann::json::parse_event_t event, const Value& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start: {
        std::string path = frames_.empty() ? std::string() : frames_.back().path + "/" + child_token();
        frames_.push_back(Frame{event == E::array_start, 0, {}, {}, std::move(path)});
        break;
      }
      case E::key: {
        Frame& f = frames_.back();
        f.current_key = parsed.get<std::string>();
        if (!f.keys.insert(f.current_key).second) {
          if (out_.empty() || out_.back() != f.path) out_.push_back(f.path);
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
    std::size_t next_index;
    std::set<std::string> keys;
    std::string current_key;
    std::string path;
  };

  std::string child_token() const {
    const Frame& f = frames_.back();
    return f.array ? std::to_string(f.next_index) : pointer_token(f.current_key);
  }
  void advance() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().next_index;
  }

  std::vector<Frame> frames_;
  std::vector<std::string>& out_;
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

Result<Parsed> parse(std::string_view text) {
  Parsed out;
  DuplicateTracker tracker(out.duplicate_paths);
  try {
    out.value = Value::parse(
        text.begin(), text.end(),
        [&tracker](int, nlohmann::json::parse_event_t event, Value& parsed) { return tracker.on_event(event, parsed); },
        /*allow_exceptions=*/true, /*ignore_comments=*/false);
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
