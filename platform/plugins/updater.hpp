#pragma once
#include <atomic>
#include <optional>

#include "shell/plugin.hpp"
#include "updater/updater.hpp"

namespace vrix::plugins {

// Checking, downloading and installing updates: hands out updaters built from the build-time
// settings, the program's version and the install location registered as a platform service. Any
// thread: the install flag is atomic; the updater's own contract says where its steps run.
class UpdaterPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  Result<void> initialize(shell::Application& app) override;

  Result<updater::Updater> updater() const;

  // Held while one install runs; a second install gets nothing until the first one's ends.
  class InstallTicket {
   public:
    explicit InstallTicket(std::atomic<bool>& running) : running_(&running) {}
    InstallTicket(InstallTicket&& o) noexcept : running_(std::exchange(o.running_, nullptr)) {}
    InstallTicket& operator=(InstallTicket&&) = delete;
    ~InstallTicket() {
      if (running_) running_->store(false);
    }

   private:
    std::atomic<bool>* running_;
  };
  std::optional<InstallTicket> begin_install();

 private:
  shell::Application* app_ = nullptr;
  std::atomic<bool> installing_{false};
};

}  // namespace vrix::plugins
