#pragma once
// The global-shortcut plug-in: accelerators registered for the whole desktop, each with its own
// handler, which runs on the main thread for every press and release. The operating-system side
// is the `platform::ShortcutBackend` service.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/plugin.hpp"
#include "shortcuts/shortcut_backend.hpp"

namespace vrix::plugins {

using ShortcutHandler = std::function<void(const platform::KeyCombo&, platform::ShortcutState)>;

class GlobalShortcutPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "global-shortcut"; }
  Result<void> initialize(shell::Application& app) override;
  void on_exit(shell::Application& app) override;

  // By the parsed key combination; a text that does not parse is not registered.
  bool is_registered(std::string_view accelerator) const;
  // Fails when the text does not parse, when it is registered already, or when the desktop refuses it.
  Result<void> register_shortcut(std::string_view accelerator, ShortcutHandler handler);
  Result<void> unregister(std::string_view accelerator);

 private:
  void deliver(const platform::KeyCombo& combo, platform::ShortcutState state);

  std::weak_ptr<shell::Application> app_;
  std::shared_ptr<platform::ShortcutBackend> backend_;
  mutable std::mutex mutex_;
  std::map<platform::KeyCombo, std::shared_ptr<ShortcutHandler>> handlers_;
};

}  // namespace vrix::plugins
