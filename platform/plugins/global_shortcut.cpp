/*
 * Keeps a map from key combination to handler in step with the grabs held by the platform backend.
 * Backend events look up their handler there and post it to the main thread. One mutex covers both
 * the map and the grab or ungrab that goes with a change, so two threads cannot interleave them.
 * Initialisation fetches the backend and must precede registration.
 */
#include "plugins/global_shortcut.hpp"

#include "shell/application.hpp"

namespace vrix::plugins {

Result<void> GlobalShortcutPlugin::initialize(shell::Application& app) {
  backend_ = app.platform().shortcuts;
  app_ = app.weak_from_this();
  // The application owns the plug-in: while it lives, so does `this`.
  std::weak_ptr<shell::Application> weak = app_;
  backend_->set_listener([weak, this](const platform::KeyCombo& combo, platform::ShortcutState state) {
    // The locked pointer keeps the application, and with it this plug-in, alive until `deliver`
    // returns.
    if (auto a = weak.lock()) deliver(combo, state);
  });
  return {};
}

void GlobalShortcutPlugin::on_exit(shell::Application&) {
  std::lock_guard l(mutex_);
  for (auto& [combo, handler] : handlers_) (void)backend_->ungrab(combo);
  handlers_.clear();
  backend_->set_listener({});
}

bool GlobalShortcutPlugin::is_registered(std::string_view accelerator) const {
  auto combo = platform::parse_accelerator(accelerator);
  if (!combo) return false;
  std::lock_guard l(mutex_);
  return handlers_.contains(*combo);
}

Result<void> GlobalShortcutPlugin::register_shortcut(std::string_view accelerator, ShortcutHandler handler) {
  auto combo = VRIX_TRY(platform::parse_accelerator(accelerator));
  std::lock_guard l(mutex_);
  if (handlers_.contains(combo)) return fail("the shortcut " + std::string(accelerator) + " is already registered");
  // Grabbed before it is stored, so a refused combination leaves no entry behind.
  VRIX_TRY(backend_->grab(combo));
  handlers_[combo] = std::make_shared<ShortcutHandler>(std::move(handler));
  return {};
}

Result<void> GlobalShortcutPlugin::unregister(std::string_view accelerator) {
  auto combo = VRIX_TRY(platform::parse_accelerator(accelerator));
  std::lock_guard l(mutex_);
  // Removing a combination that is not registered succeeds without touching the backend.
  if (!handlers_.contains(combo)) return {};
  // A failed ungrab returns here, leaving the handler registered.
  VRIX_TRY(backend_->ungrab(combo));
  handlers_.erase(combo);
  return {};
}

void GlobalShortcutPlugin::deliver(const platform::KeyCombo& combo, platform::ShortcutState state) {
  std::shared_ptr<ShortcutHandler> handler;
  {
    std::lock_guard l(mutex_);
    auto it = handlers_.find(combo);
    if (it == handlers_.end()) return;
    // Shared ownership keeps the handler alive for the posted task, even if the shortcut is
    // unregistered before that task runs.
    handler = it->second;
  }
  auto app = app_.lock();
  if (!app) return;
  app->main_thread().post([handler, combo, state] { (*handler)(combo, state); });
}

}  // namespace vrix::plugins
