// A request line of the headless protocol on standard input: read, dispatched with the program's
// dispatcher and argument decoders to a table of commands that only decode their arguments, and
// answered with the program's answer line.
#include <optional>
#include <string>
#include <vector>

#include "account/settings.hpp"
#include "command.hpp"
#include "dispatcher.hpp"
#include "fuzz_support.hpp"
#include "headless/line_protocol.hpp"

using namespace vrix;

namespace {

// One member for each kind of value, plain, optional and list, so a single command takes the
// argument decoder through strings, signed and unsigned integers, booleans, doubles and arrays.
struct EchoArgs {
  std::string text;
  std::optional<std::int32_t> count;
  std::optional<std::uint64_t> serial;
  std::optional<bool> flag;
  std::optional<double> ratio;
  std::optional<std::vector<std::string>> tags;
  static constexpr auto fields =
      std::tuple{field("text", &EchoArgs::text),   field("count", &EchoArgs::count),
                 field("serial", &EchoArgs::serial), field("flag", &EchoArgs::flag),
                 field("ratio", &EchoArgs::ratio), field("tags", &EchoArgs::tags)};
};

// Optionals that hold no value leave no key in the reply. flag and ratio are decoded but not
// written back.
Result<json::Text> echo(CommandContext&, const EchoArgs& a) {
  json::Record r;
  r["text"] = a.text;
  if (a.count) r["count"] = *a.count;
  if (a.serial) r["serial"] = *a.serial;
  if (a.tags) r["tags"] = *a.tags;
  return json::Text(r);
}

struct SettingsArgs {
  account::AppSettings settings;
  static constexpr auto fields = std::tuple{field("settings", &SettingsArgs::settings)};
};

// Decoded settings go straight back out through to_json, so one request exercises both directions.
Result<json::Text> settings(CommandContext&, const SettingsArgs& a) { return json::Text(to_json(a.settings)); }

struct RefuseArgs {
  std::string why;
  static constexpr auto fields = std::tuple{field("why", &RefuseArgs::why)};
};

// Puts text from the input into an error, so the "err" side of the answer line has to carry
// arbitrary strings: why = "x" gives "refused: x".
Result<json::Text> refuse(CommandContext&, const RefuseArgs& a) { return fail("refused: " + a.why); }

constexpr CommandEntry kCommands[] = {
    sync_command<echo>("echo", Owner::shell),
    sync_command<settings>("settings", Owner::account),
    sync_command<refuse>("refuse", Owner::shell),
};

// Exact match on the name; null when no entry has it, and dispatch_entry is handed that null as
// is.
const CommandEntry* find(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// Every line gets exactly one answer line, which is one JSON object echoing the line's id.
void check_answer(const json::Value& id, const shell::CommandAnswer& answer) {
  auto line = headless::answer_line(id, answer);
  // Holds for the end of the line too: answer_line adds no terminator, and a line feed inside a
  // string has to come out escaped.
  VRIX_FUZZ_CHECK(line.find('\n') == std::string::npos);
  auto back = json::parse(line);
  VRIX_FUZZ_CHECK(back.has_value() && back->value.is_object());
  VRIX_FUZZ_CHECK(back->value.at("id") == id);
  VRIX_FUZZ_CHECK(back->value.contains(answer.ok ? "ok" : "err"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto request = headless::read_request_line(fuzz::as_text(data, size));
  // A line that cannot be read is still answered, under the id its error carries.
  if (!request) {
    check_answer(request.error().id, shell::CommandAnswer::failure(request.error().text));
    return 0;
  }
  VRIX_FUZZ_CHECK(request->arguments.value.is_object());
  shell::CommandCall call;
  call.name = request->command;
  call.window_label = request->window;
  // Only the arguments are moved out; request->id is still needed for the final check.
  call.arguments = std::move(request->arguments);
  std::optional<shell::CommandAnswer> answer;
  // A second answer would simply overwrite the first, so the count is what exposes it.
  int answers = 0;
  call.answer = shell::AnswerChannel([&](shell::CommandAnswer a) {
    ++answers;
    answer = std::move(a);
  });
  // A false return must mean nothing was sent yet, otherwise this send makes the count 2 and the
  // check below fails.
  if (!dispatch_entry(find(call.name), call)) call.answer.send(shell::CommandAnswer::failure("unknown command"));
  VRIX_FUZZ_CHECK(answers == 1 && answer.has_value());
  check_answer(request->id, *answer);
  return 0;
}
