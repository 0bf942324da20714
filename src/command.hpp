#pragma once
// What a command handler works with: its decoded arguments, the calling window, the application
// handle and the shared state objects by type.
//
// Argument decoding follows one rule for every command: arguments are read under their camelCase
// keys in the order of the command's parameters; the first that is absent (when required), null
// (when required) or of the wrong JSON type ends the call with the argument error naming the key and
// the command, before any of the command's work starts. The error unwinds to the dispatcher, which
// answers it.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "field.hpp"
#include "page_events.hpp"
#include "record_fields.hpp"
#include "base/result.hpp"
#include "shell/application.hpp"
#include "base/async/asio.hpp"

namespace vrix {

// The argument error. Its text is the one wording the pages see for every command.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "invalid args `{key}` for command `{command}`: {detail}", where the detail is the reader's message
// ("expected a string").
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view detail);
// The text for a required argument that is absent (or null).
std::string missing_argument_text(std::string_view command, std::string_view key);

// Where an argument is decoded: enough for a record's decoder to report its own faults and to ask
// whether the page's text repeated a key inside the argument.
struct ArgSite {
  std::string_view command;
  std::string_view key;
  const json::Parsed* arguments;

  bool has_duplicate_keys() const {
    return arguments && arguments->has_duplicates_under("/" + json::pointer_token(key));
  }
};

// How a JSON value becomes an argument of type T: the value or the detail of the fault ("expected a
// string"). Records specialise this next to their own types.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const json::Value& v, const ArgSite&) {
    if (!v.is_string()) return fail("expected a string");
    return v.get<std::string>();
  }
};

template <>
struct ArgDecoder<bool> {
  static Result<bool> decode(const json::Value& v, const ArgSite&) {
    if (!v.is_boolean()) return fail("expected a boolean");
    return v.get<bool>();
  }
};

// A list of texts: an array whose every element is a string.
template <>
struct ArgDecoder<std::vector<std::string>> {
  static constexpr std::string_view page_type = "string[]";
  static Result<std::vector<std::string>> decode(const json::Value& v, const ArgSite&) {
    if (!v.is_array()) return fail("expected an array of strings");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      if (!e.is_string()) return fail("expected an array of strings");
      out.push_back(e.get<std::string>());
    }
    return out;
  }
};

template <>
struct ArgDecoder<json::Value> {
  static Result<json::Value> decode(const json::Value& v, const ArgSite&) { return v; }
};

template <>
struct ArgDecoder<double> {
  static Result<double> decode(const json::Value& v, const ArgSite&) {
    if (!v.is_number()) return fail("expected a number");
    return v.get<double>();
  }
};

// Integers take JSON integers only; fractions, texts and values outside the type's range are refused.
template <class I>
  requires std::is_integral_v<I> && (!std::is_same_v<I, bool>)
struct ArgDecoder<I> {
  static Result<I> decode(const json::Value& v, const ArgSite&) {
    if (!json::is_integer(v)) return fail(std::is_signed_v<I> ? "expected an integer" : "expected a non-negative integer");
    if constexpr (std::is_signed_v<I>) {
      auto x = json::as_int64(v);
      if (!x || *x < std::numeric_limits<I>::min() || *x > std::numeric_limits<I>::max())
        return fail(fmt::format("integer out of range for {}", type_name()));
      return static_cast<I>(*x);
    } else {
      auto x = json::as_uint64(v);
      if (!x) return fail("expected a non-negative integer");
      if (*x > std::numeric_limits<I>::max()) return fail(fmt::format("integer out of range for {}", type_name()));
      return static_cast<I>(*x);
    }
  }
  static std::string type_name() { return fmt::format("{}{}", std::is_signed_v<I> ? "i" : "u", sizeof(I) * 8); }
};

class CommandContext {
 public:
  CommandContext(std::string name, json::Parsed arguments, std::string window_label,
                 std::shared_ptr<shell::Application> app)
      : name_(std::move(name)), arguments_(std::move(arguments)), window_label_(std::move(window_label)), app_(std::move(app)) {}

  const std::string& name() const { return name_; }
  const json::Value& arguments() const { return arguments_.value; }
  const std::string& window_label() const { return window_label_; }
  shell::Application& app() const { return *app_; }
  const std::shared_ptr<shell::Application>& app_handle() const { return app_; }

  // A shared state object by type; a type that is not registered fails the call like an argument.
  template <class T>
  std::shared_ptr<T> state() const {
    auto s = app_->state().template get_if_registered<T>();
    if (!s) throw ArgumentError(argument_error_text(name_, "state", "the shared state it needs is not registered"));
    return s;
  }

  // A message of a `PageEvent` (page_events.hpp), to every window or to the calling one.
  void emit(shell::EventMessage message) const { app_->events().emit(std::move(message)); }
  void emit_to_caller(shell::EventMessage message) const { app_->events().emit_to(window_label_, std::move(message)); }

 private:
  // Arguments are read only through a command's declared struct (decode_args), so that every
  // command's arguments are the ones the pages' types are generated from.
  template <class Args>
  friend Args decode_args(const CommandContext& ctx);

  // A required argument.
  template <class T>
  T arg(std::string_view key) const {
    const json::Value* v = find(key);
    if (!v || v->is_null()) throw ArgumentError(missing_argument_text(name_, key));
    return decode<T>(key, *v);
  }

  // An optional argument: absent and null both mean none.
  template <class T>
  std::optional<T> optional_arg(std::string_view key) const {
    const json::Value* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return decode<T>(key, *v);
  }

  const json::Value* find(std::string_view key) const {
    if (!arguments_.value.is_object()) return nullptr;
    auto it = arguments_.value.find(key);
    return it == arguments_.value.end() ? nullptr : &*it;
  }
  template <class T>
  T decode(std::string_view key, const json::Value& v) const {
    auto r = ArgDecoder<T>::decode(v, ArgSite{name_, key, &arguments_});
    if (!r) throw ArgumentError(argument_error_text(name_, key, r.error().text));
    return std::move(*r);
  }

  std::string name_;
  json::Parsed arguments_;
  std::string window_label_;
  std::shared_ptr<shell::Application> app_;
};

// The arguments of a command, declared once as a struct with a field table:
//
//   struct OpenExternalArgs {
//     std::string url;
//     static constexpr auto fields = std::tuple{field("url", &OpenExternalArgs::url)};
//   };
//
// Each field names its camelCase key and its member; a `std::optional` member is optional (absent and
// null both leave it empty), any other member is required. `decode_args` reads the fields in table
// order with the rules above, so the first faulty argument is the one reported and a command's body
// never starts on arguments it cannot use. Record types keep their `ArgDecoder<T>`.
// A command without arguments.
struct NoArgs {
  static constexpr auto fields = std::tuple{};
};

namespace detail {
template <class T>
struct OptionalOf {
  using type = void;
};
template <class T>
struct OptionalOf<std::optional<T>> {
  using type = T;
};
}  // namespace detail

template <class Args>
Args decode_args(const CommandContext& ctx) {
  Args out{};
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              using M = std::remove_cvref_t<decltype(out.*(field.member))>;
              using Inner = typename detail::OptionalOf<M>::type;
              if constexpr (std::is_void_v<Inner>)
                out.*(field.member) = ctx.template arg<M>(field.name);
              else
                out.*(field.member) = ctx.template optional_arg<Inner>(field.name);
            }(),
            ...);
      },
      Args::fields);
  return out;
}

// How an argument's type is written for the pages (the generated ui/src/bridge/commands.ts). A record
// names its page type with `static constexpr std::string_view page_type` in its `ArgDecoder`; one
// that does not is written as `unknown`.
template <class T>
constexpr std::string_view page_type() {
  if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else if constexpr (std::is_same_v<T, bool>)
    return "boolean";
  else if constexpr (std::is_arithmetic_v<T>)
    return "number";
  else if constexpr (requires { ArgDecoder<T>::page_type; })
    return ArgDecoder<T>::page_type;
  else
    return "unknown";
}

// One declared argument as the pages see it.
struct ArgInfo {
  std::string_view name;
  std::string_view type;
  bool required;
};

template <class Args>
inline constexpr auto kArgInfos = std::apply(
    [](const auto&... field) {
      return std::array<ArgInfo, sizeof...(field)>{[&] {
        using M = std::remove_cvref_t<decltype(std::declval<Args&>().*(field.member))>;
        using Inner = typename detail::OptionalOf<M>::type;
        if constexpr (std::is_void_v<Inner>)
          return ArgInfo{field.name, page_type<M>(), true};
        else
          return ArgInfo{field.name, page_type<Inner>(), false};
      }()...};
    },
    Args::fields);

// One command of the table: its exact name, the subsystem that owns it and its handler. A
// synchronous handler runs on the main thread and answers before the dispatch returns; an
// asynchronous one runs as a task on the runtime.
enum class Owner : std::uint8_t { shell = 1, account, capture, realtime, notes, chat, training, desktop };
enum class Kind : std::uint8_t { sync, async };

using SyncHandler = Result<json::Text> (*)(CommandContext&);
using AsyncHandler = asio::awaitable<Result<json::Text>> (*)(CommandContext&);

struct CommandEntry {
  std::string_view name;
  Owner owner;
  Kind kind;
  SyncHandler sync = nullptr;
  AsyncHandler async = nullptr;
  // The declared arguments, as the pages see them.
  std::span<const ArgInfo> args{};
  // What it answers, as the pages see it; none for an answer no native record describes yet.
  std::string (*result_type)(PageInterfaces&) = nullptr;

  // The entry with its answer declared: `sync_command<list_folders>(…).returning<std::vector<Folder>>()`.
  template <class R>
  constexpr CommandEntry returning() const {
    CommandEntry e = *this;
    e.result_type = &page_type_of<R>;
    return e;
  }
};

namespace detail {
template <auto Body>
struct CommandBody;
template <Result<json::Text> (*Body)(CommandContext&)>
struct CommandBody<Body> {
  using ArgsType = NoArgs;
  static Result<json::Text> run(CommandContext& ctx) { return Body(ctx); }
};
template <asio::awaitable<Result<json::Text>> (*Body)(CommandContext&)>
struct CommandBody<Body> {
  using ArgsType = NoArgs;
  static asio::awaitable<Result<json::Text>> run(CommandContext& ctx) { return Body(ctx); }
};
template <class Args, Result<json::Text> (*Body)(CommandContext&, const Args&)>
struct CommandBody<Body> {
  using ArgsType = Args;
  static Result<json::Text> run(CommandContext& ctx) { return Body(ctx, decode_args<Args>(ctx)); }
};
template <class Args, asio::awaitable<Result<json::Text>> (*Body)(CommandContext&, const Args&)>
struct CommandBody<Body> {
  using ArgsType = Args;
  // The arguments are decoded inside the task, as its first step, and live in its frame.
  static asio::awaitable<Result<json::Text>> run(CommandContext& ctx) {
    const Args args = decode_args<Args>(ctx);
    co_return co_await Body(ctx, args);
  }
};
}  // namespace detail

// A handler that takes its declared arguments: `sync_command<open_external>("open_external", …)`
// with `Result<json::Text> open_external(CommandContext&, const OpenExternalArgs&)`; a handler of
// `(CommandContext&)` alone declares that it takes none.
template <auto Body>
constexpr CommandEntry sync_command(std::string_view name, Owner owner) {
  using B = detail::CommandBody<Body>;
  return CommandEntry{name, owner, Kind::sync, &B::run, nullptr, kArgInfos<typename B::ArgsType>};
}
template <auto Body>
constexpr CommandEntry async_command(std::string_view name, Owner owner) {
  using B = detail::CommandBody<Body>;
  return CommandEntry{name, owner, Kind::async, nullptr, &B::run, kArgInfos<typename B::ArgsType>};
}

}  // namespace vrix
