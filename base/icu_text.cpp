// The Unicode module on ICU (base/unicode_module.hpp); text.hpp says what each helper does.
#include <cstdint>
#include <vector>

#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/unicode_module.hpp"

namespace vrix::text {

namespace {

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// Each code point that is neither alphabetic nor numeric becomes one space and runs are not
// merged, so "Wi-Fi, 6" gives "wi fi  6" with two spaces before the 6.
std::string letters_and_digits_lowered(std::string_view s) {
  // Malformed bytes arrive as U+FFFD, which is neither a letter nor a digit.
  auto lowered = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  // The root locale keeps the result independent of the user's language: "I" becomes "i" even on a
  // Turkish system.
  lowered.toLower(icu::Locale::getRoot());
  icu::UnicodeString kept;
  // Stepping by code point takes a surrogate pair whole, so an emoji yields one space, not two.
  for (std::int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
    UChar32 c = lowered.char32At(i);
    // The mask covers all numeric categories, so "²" and "½" stay as well as decimal digits.
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0)
      kept.append(c);
    else
      kept.append(static_cast<UChar>(u' '));
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

std::string lower_case(std::string_view s) {
  auto lowered = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  lowered.toLower(icu::Locale::getRoot());
  std::string out;
  lowered.toUTF8String(out);
  return out;
}

std::optional<std::string> convert_to_utf8(std::string_view bytes, std::string_view charset) {
  // ICU needs a terminated name, which a string_view does not promise.
  const std::string name(charset);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status) || !converter) return std::nullopt;
  // Undecodable input becomes the substitution character (U+FFFD), as the UTF-8 path replaces it.
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  std::vector<UChar> units(bytes.size() * 2 + 16);
  // ICU calls return at once when entered with a failure status, so conversion starts from a
  // cleared one.
  status = U_ZERO_ERROR;
  // Output that outgrows the buffer (36 units for 10 bytes) sets a failure status and ends in
  // nullopt, not truncated text.
  const std::int32_t n = ucnv_toUChars(converter, units.data(), static_cast<std::int32_t>(units.size()), bytes.data(),
                                       static_cast<std::int32_t>(bytes.size()), &status);
  // Closed before the status check so that both outcomes release the converter.
  ucnv_close(converter);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  icu::UnicodeString(units.data(), n).toUTF8String(out);
  return out;
}

// Order matters: the two middle functions share a signature, so swapping them would still compile.
constexpr UnicodeFunctions kFunctions{is_white_space, letters_and_digits_lowered, lower_case, convert_to_utf8};

}  // namespace

}  // namespace vrix::text

extern "C" __attribute__((visibility("default"))) const vrix::text::UnicodeFunctions* vrix_unicode_functions() {
  return &vrix::text::kFunctions;
}

// The C symbol name carries no type, so a signature mismatch has to be caught here at build time.
static_assert(std::is_same_v<decltype(vrix_unicode_functions), vrix::text::GetUnicodeFunctions>);
