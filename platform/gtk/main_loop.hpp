#pragma once
// The GTK main loop as the shell's main thread: work posted from any thread runs on the loop, and
// the loop's thread is the one `is_current` recognises while it runs.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "base/async/main_thread.hpp"

namespace vrix::gtk {

class GtkMainThread final : public async::MainThread {
  struct State : std::enable_shared_from_this<State> {
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    std::atomic<std::thread::id> thread;

    // Work still queued when the loop ends is dropped, not run against a desktop that is going.
    bool post(std::function<void()> f);
    bool is_current() const { return running.load() && std::this_thread::get_id() == thread.load(); }
  };

 public:
  ~GtkMainThread() override { end(); }

  bool post(std::function<void()> f) override { return state_->post(std::move(f)); }
  bool is_current() const override { return state_->is_current(); }

  void start() {
    state_->thread = std::this_thread::get_id();
    state_->running = true;
  }
  void end() {
    state_->ended = true;
    state_->running = false;
  }

  // The way onto the main loop for work that may finish after the desktop is gone (a command's
  // answer to a page, an event): it refuses once the loop has ended or the desktop was destroyed,
  // instead of reaching into the destroyed desktop.
  class Handle {
   public:
    bool post(std::function<void()> f) const { return state_->post(std::move(f)); }
    bool is_current() const { return state_->is_current(); }

   private:
    friend class GtkMainThread;
    explicit Handle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };
  Handle handle() const { return Handle(state_); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vrix::gtk
