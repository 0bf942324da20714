#include "base/async/large_stack.hpp"

#include <pthread.h>

#include <cstring>

namespace vrix::async::detail {

namespace {

struct Start {
  const std::function<void()>* body;
  std::string name;
};

void* thread_main(void* arg) {
  auto* start = static_cast<Start*>(arg);
  // Named from inside, so that it carries its name for the whole of `body`.
  pthread_setname_np(pthread_self(), start->name.c_str());
  (*start->body)();
  return nullptr;
}

}  // namespace

void run_joined_thread(std::size_t stack_bytes, std::string_view name, const std::function<void()>& body) {
  // Thread names hold at most 15 characters and the terminator.
  Start start{&body, std::string(name.substr(0, 15))};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw ThreadStartError(rc, std::strerror(rc));
  pthread_join(thread, nullptr);
}

}  // namespace vrix::async::detail
