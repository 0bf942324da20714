#pragma once
// A failure that is part of the flow (network, parse, not found) travels as an `Error` on the error side
// of an expected value. `text` is exactly what the page is shown; `code` is what code matches on: a
// snake_case code of ours or of the service, or empty when the failure is only a sentence (an OS or
// library message, a French log line). A text that is itself a snake_case code is its own code.
//
// Propagation:
//   auto rows = VRIX_TRY(read_rows(db));     // the value, or return the error from this function
//   VRIX_TRY(db.exec("BEGIN"));              // a Result<void>
//   VRIX_CO_TRY(auto v, co_await fetch());   // the same in a coroutine (a declaration, see below)
//   VRIX_CO_TRY_VOID(co_await send(frame));
//   auto cfg = VRIX_MUST(parse_builtin());   // a failure here is a bug: throws std::logic_error
#include <concepts>
#include <expected>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace vrix {

// True for a non-empty text of lower-case letters, digits and underscores that starts with a letter.
constexpr bool is_error_code(std::string_view text) {
  if (text.empty() || text.front() < 'a' || text.front() > 'z') return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

struct Error {
  std::string code;
  std::string text;

  Error() = default;
  // A failure told by its text alone; a snake_case text is also its code. (Never inlined: inlined into
  // a move out of a temporary, GCC's optimiser takes the text read here for uninitialised and warns.)
  [[gnu::noinline]] Error(std::string what) : code(is_error_code(what) ? what : std::string()), text(std::move(what)) {}
  Error(const char* what) : Error(std::string(what)) {}
  Error(std::string_view what) : Error(std::string(what)) {}
  Error(std::string error_code, std::string what) : code(std::move(error_code)), text(std::move(what)) {}

  bool is(std::string_view error_code) const { return !code.empty() && code == error_code; }

  // Comparing an error with a text compares what the page is shown. (A template, so that a literal
  // is taken as a text rather than made into an Error.)
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  friend bool operator==(const Error& e, const S& what) {
    return e.text == std::string_view(what);
  }
  friend bool operator==(const Error& a, const Error& b) = default;
  friend std::ostream& operator<<(std::ostream& out, const Error& e) { return out << e.text; }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> fail(std::string code, std::string text) {
  return std::unexpected<Error>(Error(std::move(code), std::move(text)));
}

namespace result_detail {

template <class E>
[[noreturn]] void must_failed(const E& error, const char* expression) {
  if constexpr (std::is_convertible_v<const E&, std::string_view>)
    throw std::logic_error(fmt::format("{} failed: {}", expression, std::string_view(error)));
  else
    throw std::logic_error(fmt::format("{} failed: {}", expression, error.text));
}

// The value of a successful expected, moved out (nothing for a void one).
template <class X>
auto take(X&& r) -> typename std::remove_cvref_t<X>::value_type {
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<X>::value_type>) return std::move(*r);
}

}  // namespace result_detail

}  // namespace vrix

// The error side of an `Error` result, printed as the page's text.
template <>
struct fmt::formatter<vrix::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vrix::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.text, ctx);
  }
};

#define VRIX_RESULT_CONCAT2_(a, b) a##b
#define VRIX_RESULT_CONCAT_(a, b) VRIX_RESULT_CONCAT2_(a, b)

// GNU statement expressions: g++ and clang both build them, and they let a failed step return from the
// enclosing function while the macro still yields the step's value.
// Each expansion names its temporary after __COUNTER__, so that a VRIX_TRY inside a lambda that is
// itself the argument of a VRIX_TRY does not shadow the outer one.
#define VRIX_TRY(...) VRIX_TRY_NAMED_(VRIX_RESULT_CONCAT_(vrix_try_result_, __COUNTER__), __VA_ARGS__)
#define VRIX_TRY_NAMED_(name, ...)                                           \
  ({                                                                         \
    auto&& name = (__VA_ARGS__);                                             \
    if (!name) return ::std::unexpected(std::move(name).error());            \
    ::vrix::result_detail::take(std::move(name));                            \
  })

// In a coroutine. g++ 12 cannot build a co_await or a co_return inside a statement expression, so these
// declare instead: `VRIX_CO_TRY(auto user, co_await services.session_user(token));`.
#define VRIX_RESULT_NAME_(line) VRIX_RESULT_CONCAT_(vrix_co_try_result_, line)
#define VRIX_CO_TRY(declaration, ...)                                                          \
  auto&& VRIX_RESULT_NAME_(__LINE__) = (__VA_ARGS__);                                           \
  if (!VRIX_RESULT_NAME_(__LINE__)) co_return ::std::unexpected(std::move(VRIX_RESULT_NAME_(__LINE__)).error()); \
  declaration = ::vrix::result_detail::take(std::move(VRIX_RESULT_NAME_(__LINE__)))

// The same for a step that yields nothing: `VRIX_CO_TRY_VOID(co_await send(frame));`.
#define VRIX_CO_TRY_VOID(...)                                                                  \
  if (auto&& VRIX_RESULT_NAME_(__LINE__) = (__VA_ARGS__); !VRIX_RESULT_NAME_(__LINE__))          \
  co_return ::std::unexpected(std::move(VRIX_RESULT_NAME_(__LINE__)).error())

#define VRIX_MUST(...) VRIX_MUST_NAMED_(VRIX_RESULT_CONCAT_(vrix_must_result_, __COUNTER__), __VA_ARGS__)
#define VRIX_MUST_NAMED_(name, ...)                                                          \
  ({                                                                                         \
    auto&& name = (__VA_ARGS__);                                                             \
    if (!name) ::vrix::result_detail::must_failed(name.error(), #__VA_ARGS__);               \
    ::vrix::result_detail::take(std::move(name));                                            \
  })
