#include "desktop/microphone_access.hpp"

#include <atomic>
#include <future>

#include "permissions/permissions.hpp"

namespace vrix::desktop {

namespace {
std::atomic<bool> last_request_granted{false};
}  // namespace

bool page_microphone_granted() { return last_request_granted.load(); }

std::string_view microphone_status_text(MicrophoneStatus status) {
  switch (status) {
    case MicrophoneStatus::granted:
      return "granted";
    case MicrophoneStatus::denied:
      return "denied";
    case MicrophoneStatus::not_determined:
      break;
  }
  return "not-determined";
}

MicrophoneStatus microphone_status(std::shared_ptr<platform::audio::AudioInput> input, asio::thread_pool& blocking_pool,
                                   std::chrono::milliseconds limit) {
  if (!input) return MicrophoneStatus::not_determined;
  // The query owns what it touches, so that one still running after the limit is harmless.
  auto answer = std::make_shared<std::promise<platform::audio::InputAccess>>();
  auto result = answer->get_future();
  asio::post(blocking_pool, [input = std::move(input), answer] { answer->set_value(input->input_access()); });
  if (result.wait_for(limit) != std::future_status::ready) return MicrophoneStatus::not_determined;
  switch (result.get()) {
    case platform::audio::InputAccess::available:
      return MicrophoneStatus::granted;
    case platform::audio::InputAccess::refused:
      return MicrophoneStatus::denied;
    case platform::audio::InputAccess::absent:
      break;
  }
  return MicrophoneStatus::not_determined;
}

void MicrophoneAnswerSlot::answer(int granted) {
  std::lock_guard l(mutex_);
  if (!sender_) return;
  (void)sender_->try_send(granted != 0);
  sender_.reset();
}

asio::awaitable<Result<json::Text>> request_microphone_access(CommandContext& ctx) {
  auto [tx, rx] = async::make_channel<bool>();
  auto slot = std::make_shared<MicrophoneAnswerSlot>(std::move(tx));
  auto permissions = ctx.app().platform().permissions;
  // The slot lives in the posted task and then in the desktop's answer; when both are gone without
  // an answer the channel closes and the reply is false.
  (void)ctx.app().main_thread().post([slot = std::move(slot), permissions]() mutable {
    permissions->request_microphone([slot](int granted) { slot->answer(granted); });
  });
  auto granted = co_await rx.recv();
  last_request_granted.store(granted.value_or(false));
  co_return json::Text(json::Value(granted.value_or(false)));
}

}  // namespace vrix::desktop
