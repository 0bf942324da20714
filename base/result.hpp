#pragma once
// Every failure of this program reaches the pages as a text, so the error side of an expected value is
// that text: a snake_case code, a code passed through from the service, or a sentence.
#include <expected>
#include <string>

namespace vrix {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace vrix
