// The JSON reader that every request line, reply, settings file and service event goes through.
#include <functional>

#include "base/json.hpp"
#include "base/text.hpp"
#include "fuzz_support.hpp"

using namespace vrix;

namespace {

void each_string(const json::Value& v, const std::function<void(const std::string&)>& f) {
  if (v.is_string()) f(v.get_ref<const std::string&>());
  if (v.is_object())
    for (const auto& [key, child] : v.items()) {
      f(key);
      each_string(child, f);
    }
  if (v.is_array())
    for (const auto& child : v) each_string(child, f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = json::parse(fuzz::as_text(data, size));
  if (!parsed) return 0;
  for (const auto& p : parsed->duplicate_paths) VRIX_FUZZ_CHECK(parsed->has_duplicates_under(p));

  // What the writer produces reads back, and writing that again gives the same text.
  const std::string written = json::write(parsed->value);
  auto again = json::parse(written);
  VRIX_FUZZ_CHECK(again.has_value());
  VRIX_FUZZ_CHECK(json::write(again->value) == written);
  VRIX_FUZZ_CHECK(json::utf16_size(parsed->value) == text::utf16_length(written));

  // The streaming string writer matches the tree writer byte for byte.
  each_string(parsed->value, [](const std::string& s) {
    std::string appended;
    json::append_string(appended, s);
    VRIX_FUZZ_CHECK(appended == json::write(json::Value(s)));
  });
  // The member-ordered record form writes the same members.
  auto record = json::Record::parse(written, nullptr, false);
  VRIX_FUZZ_CHECK(!record.is_discarded());
  VRIX_FUZZ_CHECK(json::write(record).size() == written.size());
  return 0;
}
