#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "shell/plugin.hpp"

namespace vrix::plugins {

// Links with the application's URL scheme arrive as events. On Linux the desktop entry of the
// scheme starts the program with the link as an argument; a running instance receives it as the
// second launch's arguments, which are handed to `deliver`.
class DeepLinkPlugin final : public shell::Plugin {
 public:
  // The application-level event that carries the links: a JSON array of URL texts.
  static constexpr const char* kEvent = "deep-link://new-url";
  using Listener = std::function<void(const json::Text& payload)>;

  std::string_view name() const override { return "deep-link"; }
  Result<void> initialize(shell::Application& app) override;

  // Adds a listener of kEvent; listeners are never removed.
  void listen(Listener listener);
  // Picks the arguments that are links with one of the configured schemes and, when there is at
  // least one, hands them to the listeners as one event on the main thread. Returns how many.
  std::size_t deliver(const std::vector<std::string>& arguments);

 private:
  shell::Application* app_ = nullptr;
  std::vector<std::string> schemes_;
  std::mutex mutex_;
  std::vector<Listener> listeners_;
};

}  // namespace vrix::plugins
