/*
 * Serves the "open" command: JSON arguments become dialog options, the platform's file dialog is
 * started, and its callback turns the outcome into the page's answer. Arguments that cannot be
 * read are answered with a failure and no dialog is opened.
 */
#include "plugins/dialog.hpp"

#include <memory>

#include "shell/application.hpp"
#include "shell/file_dialog.hpp"

namespace vrix::plugins {

namespace {

// Absent or null options give the defaults. A title or default path that is not a string is
// ignored, while a wrongly typed `multiple`, `directory` or filter throws and becomes a failure.
Result<shell::OpenDialogOptions> read_options(const json::Value& args) {
  shell::OpenDialogOptions o;
  if (!args.contains("options") || args["options"].is_null()) return o;
  const auto& v = args["options"];
  if (!v.is_object()) return fail("invalid args for command open: options must be an object");
  try {
    if (v.contains("title") && v["title"].is_string()) o.title = v["title"].get<std::string>();
    if (v.contains("multiple")) o.multiple = v["multiple"].get<bool>();
    if (v.contains("directory")) o.directory = v["directory"].get<bool>();
    if (v.contains("defaultPath") && v["defaultPath"].is_string()) o.default_path = v["defaultPath"].get<std::string>();
    if (v.contains("filters"))
      for (const auto& f : v["filters"])
        o.filters.push_back({f.at("name").get<std::string>(), f.at("extensions").get<std::vector<std::string>>()});
  } catch (const json::Value::exception& e) {
    return fail(std::string("invalid args for command open: ") + e.what());
  }
  return o;
}

}  // namespace

bool DialogPlugin::serve_page_command(shell::Application& app, std::string_view command, shell::CommandCall& call) {
  if (command != "open") return false;
  auto options = read_options(call.arguments.value);
  if (!options) {
    // The command still counts as served, hence true: the failure is its answer.
    call.answer.send(shell::CommandAnswer::failure(options.error()));
    return true;
  }
  auto& dialog = app.platform().file_dialog;
  // The callback shares ownership of the channel, so it can still answer after this method has
  // returned and `call` is gone.
  auto answer = std::make_shared<shell::AnswerChannel>(std::move(call.answer));
  bool multiple = options->multiple;
  dialog->open(*options, [answer, multiple](Result<std::vector<std::string>> chosen) {
    if (!chosen) {
      answer->send(shell::CommandAnswer::failure(chosen.error()));
    } else if (chosen->empty()) {
      // Nothing chosen is answered with null. Otherwise `multiple` decides the shape: one chosen
      // file "/a" gives ["/a"] with it and "/a" without.
      answer->send(shell::CommandAnswer::success(json::Text::null()));
    } else if (multiple) {
      answer->send(shell::CommandAnswer::success(json::Value(*chosen)));
    } else {
      answer->send(shell::CommandAnswer::success(json::Text::string(chosen->front())));
    }
  });
  return true;
}

}  // namespace vrix::plugins
