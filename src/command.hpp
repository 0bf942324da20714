#pragma once
// What a command handler works with: its decoded arguments, the calling window, the application
// handle and the shared state objects by type.
//
// Argument decoding follows one rule for every command: arguments are read under their camelCase
// keys in the order of the command's parameters; the first that is absent (when required), null
// (when required) or of the wrong JSON type ends the call with the argument error naming the key and
// the command, before any of the command's work starts. The error unwinds to the dispatcher, which
// answers it.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/application.hpp"
#include "shell/asio.hpp"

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

  // A shared state object by type; a type that is not registered fails the call like an argument.
  template <class T>
  std::shared_ptr<T> state() const {
    auto s = app_->state().template get<T>();
    if (!s) throw ArgumentError(argument_error_text(name_, "state", "the shared state it needs is not registered"));
    return s;
  }

  void emit(std::string_view event, json::Text payload) const { app_->events().emit(event, std::move(payload)); }
  void emit_to_caller(std::string_view event, json::Text payload) const {
    app_->events().emit_to(window_label_, event, std::move(payload));
  }

 private:
  const json::Value* find(std::string_view key) const {
    if (!arguments_.value.is_object()) return nullptr;
    auto it = arguments_.value.find(key);
    return it == arguments_.value.end() ? nullptr : &*it;
  }
  template <class T>
  T decode(std::string_view key, const json::Value& v) const {
    auto r = ArgDecoder<T>::decode(v, ArgSite{name_, key, &arguments_});
    if (!r) throw ArgumentError(argument_error_text(name_, key, r.error()));
    return std::move(*r);
  }

  std::string name_;
  json::Parsed arguments_;
  std::string window_label_;
  std::shared_ptr<shell::Application> app_;
};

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
};

constexpr CommandEntry sync_command(std::string_view name, Owner owner, SyncHandler h) {
  return CommandEntry{name, owner, Kind::sync, h, nullptr};
}
constexpr CommandEntry async_command(std::string_view name, Owner owner, AsyncHandler h) {
  return CommandEntry{name, owner, Kind::async, nullptr, h};
}

}  // namespace vrix
