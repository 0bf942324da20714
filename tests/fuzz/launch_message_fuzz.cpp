// The message a later launch sends to the running instance over its socket.
#include "fuzz_support.hpp"
#include "plugins/single_instance.hpp"

using namespace vrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  // The running instance reads up to the first line feed, within its limit.
  if (text.size() > plugins::kMaxLaunchMessage) return 0;
  auto message = plugins::parse_launch_message(text.substr(0, text.find('\n')));
  if (!message) return 0;
  // What a launch with these arguments would send reads back as them (the writer only drops
  // trailing arguments to fit), within the limit and on one line.
  auto line = plugins::launch_message(message->args, message->cwd);
  VRIX_FUZZ_CHECK(line.size() <= plugins::kMaxLaunchMessage || message->args.empty());
  VRIX_FUZZ_CHECK(line.find('\n') == line.size() - 1);
  auto back = plugins::parse_launch_message(std::string_view(line).substr(0, line.size() - 1));
  VRIX_FUZZ_CHECK(back.has_value() && back->cwd == message->cwd);
  VRIX_FUZZ_CHECK(back->args.size() <= message->args.size());
  for (std::size_t i = 0; i < back->args.size(); ++i) VRIX_FUZZ_CHECK(back->args[i] == message->args[i]);
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
