// The dispatcher's rules, exercised with commands of the test's own next to the real table.
#include <gtest/gtest.h>

#include <atomic>

#include "base/guarded.hpp"
#include "dispatcher.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

using test::answer_error;
using test::answer_value;

// Raised by the two integer handlers. The unsigned test zeroes it before each row, so a count of 0
// afterwards shows that a refused argument stopped the call before the handler was entered.
std::atomic<int> g_runs{0};

// The integer type is a parameter so that one JSON key can be decoded under both the unsigned and
// the signed rules.
template <class I>
struct DaysArgs {
  I days = 0;
  static constexpr auto fields = std::tuple{field("autoDeleteDays", &DaysArgs::days)};
};

// The optional member makes the key one that may be left out: a missing key and a null both reach
// the handler as an empty optional.
struct FlagArgs {
  std::optional<bool> flag;
  static constexpr auto fields = std::tuple{field("includeResume", &FlagArgs::flag)};
};

Result<json::Text> take_unsigned(CommandContext&, const DaysArgs<std::uint64_t>& args) {
  ++g_runs;
  return json::Text(json::Value(args.days));
}

Result<json::Text> take_signed(CommandContext&, const DaysArgs<std::int64_t>& args) {
  ++g_runs;
  return json::Text(json::Value(args.days));
}

// An empty optional answers the string "none", which keeps an absent flag apart from an explicit
// false.
Result<json::Text> take_optional_flag(CommandContext&, const FlagArgs& args) {
  return json::Text(args.flag ? json::Value(*args.flag) : json::Value("none"));
}

// Dispatches through `entry` exactly as the shell hands a page's call to the dispatcher.
shell::CommandAnswer call_entry(test::TestApp& t, const CommandEntry& entry, const std::string& args) {
  // The answer channel holds only a reference to this promise, so the function must not return
  // before the answer is in; the final get() blocks until then. A promise takes one value, and a
  // second answer would make set_value throw.
  std::promise<shell::CommandAnswer> p;
  auto f = p.get_future();
  t.on_main([&] {
    shell::CommandCall call;
    call.name = std::string(entry.name);
    // The parse result is dereferenced unchecked, so `args` must be valid JSON text.
    call.arguments = *json::parse(args);
    call.window_label = "main";
    call.app = t.handle();
    call.answer = shell::AnswerChannel([&p](shell::CommandAnswer a) { p.set_value(std::move(a)); });
    // True here does not mean that the command succeeded: calls with refused arguments pass this
    // check too, and their failure shows only in the answer.
    EXPECT_TRUE(dispatch_entry(&entry, call));
  });
  EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return f.get();
}

TEST(Dispatcher, UnknownNamesAreNotFoundAndRunNothing) {
  test::TestApp t;
  // Near misses of real names in case, trailing space, separator and suffix, plus the empty name:
  // a name has to match exactly to be found.
  for (const char* name : {"Get_version", "get_version ", "get-version", "GET_VERSION", "", "quit2"}) {
    auto a = t.invoke(name);
    EXPECT_EQ(answer_error(a), fmt::format("Command {} not found", name));
  }
  EXPECT_TRUE(t.wait_exit(std::chrono::milliseconds(0)) == std::nullopt);  // "quit2" did not quit
}

TEST(Dispatcher, IgnoresArgumentsACommandDoesNotName) {
  test::TestApp t;
  // The value 1.5 would be refused by a command with an integer field of that key. This command
  // declares no such field, so the value is never judged.
  auto a = t.invoke("get_version", R"({"x":1,"url":"http://a","nested":{"deep":[1,2]},"autoDeleteDays":1.5})");
  EXPECT_EQ(answer_value(a), "1.3.4");
}

struct IntegerCase {
  const char* args;
  bool ok;
  const char* expect;  // the value, or the detail of the argument error
};

TEST(Dispatcher, UnsignedIntegerArgumentsTakeJsonIntegersOnly) {
  test::TestApp t;
  // Static storage, because call_entry hands the entry's address to the dispatcher.
  static constexpr CommandEntry entry = sync_command<take_unsigned>("cleanup_probe", Owner::notes);
  // The form of the number decides, not its value: 30.0 is refused though it is whole.
  // 18446744073709551615 is 2^64 - 1, the largest value the field can hold. For a field that is
  // not optional, null counts as a missing key.
  const IntegerCase cases[] = {
      {R"({"autoDeleteDays":30})", true, "30"},
      {R"({"autoDeleteDays":0})", true, "0"},
      {R"({"autoDeleteDays":18446744073709551615})", true, "18446744073709551615"},
      {R"({"autoDeleteDays":1.5})", false, "expected a non-negative integer"},
      {R"({"autoDeleteDays":30.0})", false, "expected a non-negative integer"},
      {R"({"autoDeleteDays":"30"})", false, "expected a non-negative integer"},
      {R"({})", false, "command cleanup_probe missing required key autoDeleteDays"},
      {R"({"autoDeleteDays":null})", false, "command cleanup_probe missing required key autoDeleteDays"},
      {R"({"autoDeleteDays":-1})", false, "expected a non-negative integer"},
      {R"({"autoDeleteDays":true})", false, "expected a non-negative integer"},
  };
  for (const auto& c : cases) {
    g_runs = 0;
    auto a = call_entry(t, entry, c.args);
    if (c.ok) {
      EXPECT_EQ(a.value.text, c.expect) << c.args;
      EXPECT_EQ(g_runs, 1) << c.args;
    } else {
      // A missing key is wrapped in the same prefix as a wrong type, so the rows differ only in
      // the detail after the colon.
      EXPECT_EQ(answer_error(a), fmt::format("invalid args `autoDeleteDays` for command `cleanup_probe`: {}", c.expect))
          << c.args;
      EXPECT_EQ(g_runs, 0) << "the handler ran for " << c.args;
    }
  }
}

TEST(Dispatcher, SignedIntegerArgumentsRefuseFractionsAndOverflow) {
  test::TestApp t;
  static constexpr CommandEntry entry = sync_command<take_signed>("signed_probe", Owner::notes);
  EXPECT_EQ(call_entry(t, entry, R"({"autoDeleteDays":-1})").value.text, "-1");
  // This is 2^63 - 1, the largest signed value. One more is refused below instead of wrapping to a
  // negative number, and 1e3 is refused although it equals 1000.
  EXPECT_EQ(call_entry(t, entry, R"({"autoDeleteDays":9223372036854775807})").value.text, "9223372036854775807");
  for (const char* bad : {R"({"autoDeleteDays":9223372036854775808})", R"({"autoDeleteDays":1e3})"}) {
    auto a = call_entry(t, entry, bad);
    EXPECT_FALSE(a.ok) << bad;
  }
}

TEST(Dispatcher, OptionalArgumentNullMeansAbsent) {
  test::TestApp t;
  static constexpr CommandEntry entry = sync_command<take_optional_flag>("optional_probe", Owner::notes);
  EXPECT_EQ(call_entry(t, entry, R"({"includeResume":null})").value.text, R"("none")");
  EXPECT_EQ(call_entry(t, entry, R"({})").value.text, R"("none")");
  EXPECT_EQ(call_entry(t, entry, R"({"includeResume":true})").value.text, "true");
  // Numbers are not converted to booleans, so 1 does not pass for true.
  EXPECT_FALSE(call_entry(t, entry, R"({"includeResume":1})").ok);
}

// One object for the life of the process, so that the throwing handler and the reading one meet
// the same lock.
Guarded<int>& probe_lock() {
  static Guarded<int> g(0);
  return g;
}

// The exception leaves while the guard `l` is still alive, so the guard is released by unwinding.
// That is what marks the lock for the next caller.
Result<json::Text> throw_inside_lock(CommandContext&) {
  auto l = probe_lock().lock();
  if (!l) return fail(l.error());
  **l += 1;
  throw std::runtime_error("handler bug");
}

Result<json::Text> read_lock(CommandContext&) {
  auto l = probe_lock().lock();
  if (!l) return fail(l.error());
  return json::Text(json::Value(**l));
}

TEST(Dispatcher, AThrowingHandlerAnswersOnceAndPoisonsItsLock) {
  test::TestApp t;
  static constexpr CommandEntry thrower = sync_command<throw_inside_lock>("throw_probe", Owner::notes);
  static constexpr CommandEntry reader = sync_command<read_lock>("read_probe", Owner::notes);
  int answers = 0;
  std::string text;
  // Dispatched by hand and not through call_entry, because a counter can show a second answer
  // where a promise could only throw. The handler is synchronous, so the count is read right after
  // on_main.
  t.on_main([&] {
    shell::CommandCall call;
    call.name = "throw_probe";
    call.arguments.value = json::Value::object();
    call.app = t.handle();
    call.answer = shell::AnswerChannel([&](shell::CommandAnswer a) {
      ++answers;
      text = a.value.text;
    });
    dispatch_entry(&thrower, call);
  });
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(text, R"("handler bug")");
  EXPECT_EQ(answer_error(call_entry(t, reader, "{}")), "poisoned lock: another task failed inside");
}

struct EchoArgs {
  std::int64_t delay_ms = 0;
  std::string tag;
  static constexpr auto fields = std::tuple{field("delayMs", &EchoArgs::delay_ms), field("tag", &EchoArgs::tag)};
};

// `args` is a reference that is read again after the timer wait, so whoever starts the coroutine
// must keep the arguments alive until it has finished.
asio::awaitable<Result<json::Text>> delayed_echo(CommandContext&, const EchoArgs& args) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(args.delay_ms));
  co_await timer.async_wait(asio::use_awaitable);
  co_return json::Text(json::Value(args.tag));
}

asio::awaitable<Result<json::Text>> async_throws(CommandContext&) {
  // Suspends once first, so that the exception is thrown after the coroutine has been resumed and
  // not during its first run.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  throw std::runtime_error("async bug");
}

TEST(Dispatcher, AsynchronousAnswersReachTheirOwnCallersInAnyOrder) {
  test::TestApp t;
  static constexpr CommandEntry echo = async_command<delayed_echo>("echo_probe", Owner::chat);
  std::vector<std::string> order;
  std::mutex m;
  std::promise<void> both;
  int left = 2;
  std::string slow_answer, fast_answer;
  // The answers come after `start` has returned, so the channel writes only to locals of the test,
  // which outlive both calls.
  auto start = [&](const char* args, std::string& into) {
    t.on_main([&, args] {
      shell::CommandCall call;
      call.name = "echo_probe";
      call.arguments = *json::parse(args);
      call.app = t.handle();
      call.answer = shell::AnswerChannel([&](shell::CommandAnswer a) {
        // Covers `order` and `left` together, so exactly one of the answers brings the count to 0
        // and set_value runs once.
        std::lock_guard l(m);
        into = a.value.text;
        order.push_back(a.value.text);
        if (--left == 0) both.set_value();
      });
      EXPECT_TRUE(dispatch_entry(&echo, call));
    });
  };
  start(R"({"delayMs":300,"tag":"first"})", slow_answer);
  start(R"({"delayMs":10,"tag":"second"})", fast_answer);
  // Fatal on a timeout, so the strings below are read only once both answers have written them.
  ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(slow_answer, R"("first")");
  EXPECT_EQ(fast_answer, R"("second")");
  // The call started first waits 300 ms and the second 10 ms, so the answers arrive in the reverse
  // of the starting order.
  EXPECT_EQ(order, (std::vector<std::string>{R"("second")", R"("first")"}));
}

TEST(Dispatcher, AsynchronousFailuresAnswerOnce) {
  test::TestApp t;
  static constexpr CommandEntry thrower = async_command<async_throws>("async_throw_probe", Owner::chat);
  static constexpr CommandEntry echo = async_command<delayed_echo>("echo_probe", Owner::chat);
  EXPECT_EQ(answer_error(call_entry(t, thrower, "{}")), "async bug");
  // delayMs is given and tag is not, so decoding fails before any timer starts; an asynchronous
  // command reports it in the same words as a synchronous one.
  EXPECT_EQ(answer_error(call_entry(t, echo, R"({"delayMs":1})")),
            "invalid args `tag` for command `echo_probe`: command echo_probe missing required key tag");
}

}  // namespace
}  // namespace vrix
