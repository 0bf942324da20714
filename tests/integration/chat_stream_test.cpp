// The ask chat's streamed commands through the dispatcher against the stand-in service on loopback:
// what is sent (bodies byte for byte, header order), how arguments are refused, how the reply's
// data lines become events of the calling window, the refusals' texts and the time limits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/async/runtime.hpp"
#include "chat/chat_commands.hpp"
#include "chat/data_lines.hpp"
#include "chat/stream_timeout.hpp"
#include "chat_harness.hpp"

namespace vrix::chat {
namespace {

using namespace std::chrono_literals;
using standin::Chunk;
using standin::Reply;
using test::ChatHarness;
using test::kChatToken;
using test::with_token;

// Written with the role first, yet the bodies expected below list `content` before `role`, as
// members are sent in name order.
const json::Value kHello = json::Value::array({json::Value{{"role", "user"}, {"content", "Hi"}}});

// An event-stream reply of these pieces, written one after the other.
Reply stream_of(std::vector<std::string> pieces, std::optional<std::size_t> stall_after = std::nullopt) {
  // Without `stall_after` all pieces are sent and the reply ends. With it, only that many pieces
  // are kept and the connection then falls silent without ending: 1 of {a, b} sends a and stalls.
  Reply r;
  r.headers.emplace_back("Content-Type", "text/event-stream");
  for (auto& p : pieces) r.chunks.push_back(Chunk{0ms, std::move(p)});
  if (stall_after) {
    r.chunks.resize(*stall_after);
    // When no piece is kept there is no chunk to carry the stall, so an empty one is added. The
    // body then stalls before its first byte.
    if (r.chunks.empty()) r.chunks.push_back(Chunk{0ms, ""});
    r.chunks.back().stall = true;
  }
  return r;
}

// One complete data line of the first provider, line feed included, carrying `content` as its
// delta.
std::string delta(const std::string& content) { return standin::openai_delta_line(content); }

// Our own request headers in the order sent (the transport's Host, Accept and Content-Length aside).
std::vector<std::string> own_headers(const standin::RecordedRequest& r) {
  // Keeps the order of sending, so comparing the result with a list checks both which headers are
  // there and their sequence. Names are compared in lower case.
  std::vector<std::string> out;
  for (const auto& name : r.header_names())
    if (name != "host" && name != "accept" && name != "content-length") out.push_back(name);
  return out;
}

// The cases fix the defaults: a missing model becomes gpt-4o-mini, but an empty one is sent as it
// stands. A message given as the pair ["user", "Hi"] is sent as an object. The second provider's
// body carries a token limit and has no `stream_options`.
TEST(ChatRequests, BodiesAndHeadersAreSentAsTheServiceReadsThem) {
  ChatHarness h;
  struct Case {
    const char* command;
    json::Value args;
    std::string path;
    std::string body;
  } cases[] = {
      {"stream_chat", {{"messages", kHello}}, "/api/ai/openai/stream",
       R"({"messages":[{"content":"Hi","role":"user"}],"model":"gpt-4o-mini","stream":true,"stream_options":{"include_usage":true}})"},
      {"stream_chat", {{"messages", json::Value::array()}, {"model", ""}}, "/api/ai/openai/stream",
       R"({"messages":[],"model":"","stream":true,"stream_options":{"include_usage":true}})"},
      {"stream_chat", {{"messages", json::Value::array({json::Value::array({"user", "Hi"})})}, {"model", "gpt-4o"}},
       "/api/ai/openai/stream",
       R"({"messages":[{"content":"Hi","role":"user"}],"model":"gpt-4o","stream":true,"stream_options":{"include_usage":true}})"},
      {"stream_claude_chat", {{"messages", kHello}, {"model", "claude-sonnet-5"}}, "/api/ai/claude/stream",
       R"({"max_completion_tokens":1000,"messages":[{"content":"Hi","role":"user"}],"model":"claude-sonnet-5","stream":true})"},
      {"stream_claude_chat", {{"messages", kHello}, {"model", "claude-haiku-4-5-20251001"}}, "/api/ai/claude/stream",
       R"({"max_completion_tokens":1000,"messages":[{"content":"Hi","role":"user"}],"model":"claude-haiku-4-5-20251001","stream":true})"},
  };
  for (const auto& c : cases) {
    // The harness is shared by all cases, so earlier requests must go before the count of one
    // below means anything.
    h.server.clear_requests();
    auto answer = h.app->invoke(c.command, with_token(c.args));
    ASSERT_TRUE(answer.ok) << test::answer_error(answer);
    auto sent = h.server.requests_to(c.path);
    ASSERT_EQ(sent.size(), 1u) << c.body;
    // Compared as text, so member order and spacing count as well as the values.
    EXPECT_EQ(sent[0].body, c.body);
    EXPECT_EQ(own_headers(sent[0]),
              (std::vector<std::string>{"authorization", "x-app-client", "x-vrix-usage-feature", "content-type"}));
    EXPECT_EQ(sent[0].header("authorization"), std::string("Bearer ") + kChatToken);
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
  }
}

TEST(ChatRequests, OnlyTheExactFeatureVisionIsReportedAsVision) {
  ChatHarness h;
  // The match is exact and case-sensitive. A missing feature, an empty one and near misses such as
  // "Vision" all fall back to "ask".
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "ask"}, {"vision", "vision"}, {"Vision", "ask"}, {"visual", "ask"}, {"", "ask"}};
  for (const auto& [feature, expected] : cases) {
    for (const char* command : {"stream_chat", "stream_claude_chat"}) {
      h.server.clear_requests();
      // Each command gets a model it accepts, because the second provider would refuse any other
      // before sending and leave no header to check.
      json::Value args = {{"messages", kHello}, {"model", std::string(command) == "stream_chat" ? "gpt-4o-mini" : "claude-sonnet-5"}};
      // For the first case the member is left out altogether, which is not the same as sending it
      // as null.
      if (feature) args["feature"] = *feature;
      ASSERT_TRUE(h.app->invoke(command, with_token(args)).ok);
      auto sent = h.server.requests();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].header("x-vrix-usage-feature"), expected) << command << " " << feature.value_or("(none)");
    }
  }
}

TEST(ChatRequests, TheSecondProviderTakesOnlyItsTwoModels) {
  ChatHarness h;
  // These come close to the accepted names: one lacks its date, two have a blank at an end and one
  // is empty. Models are therefore neither trimmed nor completed, and an empty one gets no
  // default.
  for (const char* model : {"claude-haiku-4-5", " claude-sonnet-5", "claude-sonnet-5 ", ""}) {
    auto answer = h.app->invoke("stream_claude_chat", with_token({{"messages", kHello}, {"model", model}}));
    EXPECT_EQ(test::answer_error(answer), "CLAUDE_REQUEST_REJECTED") << model;
  }
  // The refusal happens locally: no request goes out and no end event follows, so the command's
  // answer is all the window gets.
  EXPECT_TRUE(h.server.requests().empty());
  EXPECT_TRUE(h.app->events().named("text-chat-end").empty());
}

TEST(ChatRequests, MalformedMessagesAreRefusedWithTheReadersTextAndNothingIsSent) {
  ChatHarness h;
  const std::string prefix = "invalid args `messages` for command `stream_chat`: ";
  // A message may be an object or a pair of role and content. Unknown members are ignored even
  // when repeated, but a repeated known one is an error. A pair that is too short and one that is
  // too long get different texts.
  struct Case {
    std::string messages;  // the argument's JSON text
    std::string detail;    // empty: accepted
  } cases[] = {
      {R"([["user","Hi"],["assistant","Hello"]])", ""},
      {R"([{"role":"user","content":"Hi","name":"x"}])", ""},
      {R"([{"role":"user","content":"Hi","name":"x","name":"y"}])", ""},  // a repeated ignored member
      {R"([{"role":"user"}])", "missing field `content`"},
      {R"([{"content":"Hi"}])", "missing field `role`"},
      {R"([{"role":"user","role":"system","content":"Hi"}])", "duplicate field `role`"},
      {R"({"role":"user","content":"Hi"})", "invalid type: map, expected a sequence"},
      {R"([["user"]])", "invalid length 1, expected struct ChatMessage with 2 elements"},
      {R"([[]])", "invalid length 0, expected struct ChatMessage with 2 elements"},
      {R"([["user","Hi","x"]])", "invalid length 3, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct ChatMessage"},
      {R"([{"role":"user","content":7}])", "invalid type: integer `7`, expected a string"},
      {R"([{"role":null,"content":"Hi"}])", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    h.server.clear_requests();
    // The arguments are put together as text because a JSON value could not hold the repeated
    // members some cases need.
    auto answer = h.app->invoke("stream_chat", std::string(R"({"token":")") + kChatToken + R"(","messages":)" + c.messages + "}");
    if (c.detail.empty()) {
      EXPECT_TRUE(answer.ok) << c.messages << ": " << test::answer_error(answer);
      EXPECT_EQ(h.server.requests().size(), 1u) << c.messages;
    } else {
      EXPECT_EQ(test::answer_error(answer), prefix + c.detail) << c.messages;
      EXPECT_TRUE(h.server.requests().empty()) << c.messages;
    }
  }
  // A missing top-level argument is worded differently from a missing field inside a message: it
  // names the command and the key.
  EXPECT_EQ(test::answer_error(h.app->invoke("stream_chat", json::write(json::Value{{"messages", kHello}}))),
            "invalid args `token` for command `stream_chat`: command stream_chat missing required key token");
}

TEST(ChatRequests, ATokenThatWouldAddHeadersIsRefusedBeforeSending) {
  ChatHarness h;
  for (const char* command : {"stream_chat", "stream_claude_chat"}) {
    // Sent as it is, the line break would end the Authorization header and start a second one.
    auto answer = h.app->invoke(command, with_token({{"messages", kHello}, {"model", "claude-sonnet-5"}}, "t\r\nX-Evil: 1"));
    // The text names the header but does not repeat the token.
    EXPECT_EQ(test::answer_error(answer), "error building request: header `Authorization` holds a line break or NUL") << command;
  }
  EXPECT_TRUE(h.server.requests().empty());
}

// --- reading the reply -----------------------------------------------------------------------------

TEST(ChatStream, DataLinesBecomeChunksAndOneEndEventForTheCallingWindow) {
  // One line brings both the finish reason "stop" and the usage: 3 prompt and 2 completion tokens,
  // 5 in total.
  const std::string usage_line = standin::openai_finish_line("stop", 3, 2);
  const json::Value usage = {{"completion_tokens", 2}, {"prompt_tokens", 3}, {"total_tokens", 5}};
  // Ten bytes over the limit even without its "data: ". It is delivered in two pieces, so the drop
  // has to last until the line feed in the second one, after which reading goes on normally.
  const std::string big(chat::kMaxStreamLine + 10, 'x');
  // The cases fix the line rules. A line counts only with "data:" and a blank before its JSON;
  // `substr(6)` cuts that prefix off to build one without the blank. The end marker needs its line
  // feed, may have a carriage return before it, and stops the reading, so a later delta is not
  // sent. With two blanks it is just an unreadable line, and "b" still arrives. Bytes are joined
  // before decoding, so "é" survives being cut in two.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> chunks;
    json::Value finish_reason;
    json::Value usage;
    const char* ending;  // the log line of the end
  } cases[] = {
      {"deltas, finish, usage, end marker", {delta("Hel"), delta("lo"), usage_line, "data: [DONE]\n\n"}, {"Hel", "lo"}, "stop", usage,
       "[stream] ended with [DONE] after"},
      {"an end marker without its line feed", {delta("a"), "data: [DONE]"}, {"a"}, nullptr, nullptr, "[stream] ended without [DONE] after"},
      {"two blanks is no end marker", {delta("a"), "data:  [DONE]\n", delta("b")}, {"a", "b"}, nullptr, nullptr,
       "[stream] ended without [DONE] after"},
      {"CR LF after the end marker", {delta("a"), "data: [DONE]\r\n", delta("never")}, {"a"}, nullptr, nullptr,
       "[stream] ended with [DONE] after"},
      {"data without the blank, comments, events and broken JSON are skipped",
       {"data:" + delta("no").substr(6), ": comment\n", "event: x\n", "id: 1\n", "data: {broken\n", delta("yes")}, {"yes"}, nullptr,
       nullptr, "[stream] ended without [DONE] after"},
      {"an empty delta is sent", {delta(""), "data: [DONE]\n"}, {""}, nullptr, nullptr, "[stream] ended with [DONE] after"},
      {"a later null usage keeps the earlier one",
       {usage_line, R"(data: {"choices":[{"delta":{"content":"z"},"finish_reason":"length"}],"usage":null})" "\n"}, {"z"}, "length", usage,
       "[stream] ended without [DONE] after"},
      {"a character cut between two pieces stays whole", {"data: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3", "\xA9\"}}]}\n"},
       {"caf\xC3\xA9"}, nullptr, nullptr, "[stream] ended without [DONE] after"},
      {"an over-long line is dropped whole", {"data: " + big.substr(0, 600'000), big.substr(600'000) + "\n", delta("after")}, {"after"},
       nullptr, nullptr, "[stream] ended without [DONE] after"},
  };
  for (const auto& c : cases) {
    // A new harness for each case, so the counts of end events and log lines start at zero.
    ChatHarness h;
    h.queue(chat::kOpenAiStreamPath, stream_of(c.pieces));
    auto answer = h.app->invoke("stream_chat", with_token({{"messages", kHello}}), "input");
    ASSERT_TRUE(answer.ok) << c.name << ": " << test::answer_error(answer);
    EXPECT_EQ(h.chunks(), c.chunks) << c.name;
    auto ends = h.sent("text-chat-end");
    ASSERT_EQ(ends.size(), 1u) << c.name;
    EXPECT_EQ(ends[0].target, "input") << c.name;
    // The end reports success even when the service closed without an end marker; only the log
    // line tells the two apart. The model is the default, as none was given.
    EXPECT_EQ(ends[0].payload, (json::Value{{"finishReason", c.finish_reason}, {"model", "gpt-4o-mini"}, {"success", true}, {"usage", c.usage}}))
        << c.name;
    for (const auto& e : h.app->events().named("text-chat-chunk")) EXPECT_EQ(e.target, "input") << c.name;
    EXPECT_EQ(h.captured->containing(c.ending).size(), 1u) << c.name;
    // Logged once per stream, however many chunks follow.
    EXPECT_EQ(h.captured->containing("[stream] first chunk after").size(), 1u) << c.name;
  }
}

TEST(ChatStream, TheEndEventListsItsMembersInNameOrder) {
  ChatHarness h;
  h.queue(chat::kOpenAiStreamPath, stream_of({"data: [DONE]\n"}));
  ASSERT_TRUE(h.app->invoke("stream_chat", with_token({{"messages", kHello}, {"model", "m"}})).ok);
  auto ends = h.app->events().named("text-chat-end");
  ASSERT_EQ(ends.size(), 1u);
  // The raw text is compared here, since the parsed payloads of the test above do not show how the
  // members were ordered.
  EXPECT_EQ(ends[0].payload.text, R"({"finishReason":null,"model":"m","success":true,"usage":null})");
}

TEST(ChatStream, ARefusedRequestAnswersTheMappedTextAndSendsNoEvent) {
  ChatHarness h;
  // Code and message both come from the body, giving "code: message (status)".
  h.queue(chat::kOpenAiStreamPath, Reply::json(403, R"({"code":"QUOTA","message":"Out of credits"})"));
  // The body is empty, so the code is taken from the header, and without a message the answer is
  // just the code and the status.
  h.queue(chat::kClaudeStreamPath, Reply::json(429, "").with_header("x-error-code", "RATE_LIMIT_EXCEEDED"));
  EXPECT_EQ(test::answer_error(h.app->invoke("stream_chat", with_token({{"messages", kHello}}))), "QUOTA: Out of credits (403 Forbidden)");
  EXPECT_EQ(test::answer_error(h.app->invoke("stream_claude_chat", with_token({{"messages", kHello}, {"model", "claude-sonnet-5"}}))),
            "RATE_LIMIT_EXCEEDED (429 Too Many Requests)");
  EXPECT_TRUE(h.app->events().named("text-chat-chunk").empty());
  EXPECT_TRUE(h.app->events().named("text-chat-end").empty());
}

TEST(ChatStream, ARefusalsBodyIsReadOnlyWithinItsBounds) {
  // Shortened so that the body which does not end costs the test 300 ms.
  ChatHarness h(ChatLimits{.error_body_time = 300ms});
  const std::string prefix = "Chat API error: 500 Internal Server Error \u2014 ";
  Reply huge;
  huge.status = 500;
  // Ten megabytes arrive, but only the first 500 characters get into the answer.
  huge.body = std::string(10 * 1024 * 1024, 'b');
  h.queue(chat::kOpenAiStreamPath, huge);
  EXPECT_EQ(test::answer_error(h.app->invoke("stream_chat", with_token({{"messages", kHello}}))), prefix + std::string(500, 'b'));
  // A body that never ends: what arrived within the time is the body.
  Reply endless = stream_of({"still", " going"}, 2);
  // Both pieces are sent and then the body stalls. Running out of time is no error of its own
  // here: the answer is built from "still going".
  endless.status = 500;
  h.queue(chat::kOpenAiStreamPath, endless);
  EXPECT_EQ(test::answer_error(h.app->invoke("stream_chat", with_token({{"messages", kHello}}))), prefix + "still going");
}

TEST(ChatStream, TextChatIsBoundedWhileConnectingAndWhileTheServiceIsSilent) {
  // One limit covers both phases: waiting for the head and waiting between pieces of the body.
  ChatHarness h(ChatLimits{.text_idle = 300ms});
  const json::Value claude = {{"messages", kHello}, {"model", "claude-sonnet-5"}};
  // No head at all: the client's own text.
  Reply silent;
  // Stalls the reply itself, so not even the status line arrives. stream_of() stalls only within
  // the body, after the head.
  silent.stall = true;
  h.queue(chat::kOpenAiStreamPath, silent);
  h.queue(chat::kClaudeStreamPath, silent);
  for (auto [command, args] : {std::pair{"stream_chat", json::Value{{"messages", kHello}}}, std::pair{"stream_claude_chat", claude}}) {
    auto error = test::answer_error(h.app->invoke(command, with_token(args)));
    EXPECT_TRUE(error.starts_with("error sending request for url (")) << command << ": " << error;
  }
  // Silent after a first piece.
  h.queue(chat::kOpenAiStreamPath, stream_of({delta("partial")}, 1));
  h.queue(chat::kClaudeStreamPath, stream_of({R"(data: {"type":"text_delta","text":"partial"})" "\n"}, 1));
  // The same silence gives two texts. The first provider has its own wording and logs a warning;
  // the second passes on the transport's error for the body.
  EXPECT_EQ(test::answer_error(h.app->invoke("stream_chat", with_token({{"messages", kHello}}))), "Response timed out while receiving data");
  EXPECT_EQ(h.captured->count("WARN", "[stream] response body timed out", "app_lib"), 1u);
  auto error = test::answer_error(h.app->invoke("stream_claude_chat", with_token(claude)));
  EXPECT_TRUE(error.starts_with("error reading response body:")) << error;
  // One "partial" from each command. Chunks sent before the silence are not taken back, and the
  // failed answer takes the place of an end event.
  EXPECT_EQ(h.chunks(), (std::vector<std::string>{"partial", "partial"}));
  EXPECT_TRUE(h.app->events().named("text-chat-end").empty());
}

TEST(ChatStream, NoLogLineHoldsTheToken) {
  ChatHarness h;
  // Covers a successful call; the queued 401 then covers a refused one, so both paths have had the
  // chance to log.
  ASSERT_TRUE(h.app->invoke("stream_chat", with_token({{"messages", kHello}})).ok);
  h.queue(chat::kOpenAiStreamPath, Reply::json(401, R"({"code":"UNAUTHORIZED"})"));
  EXPECT_FALSE(h.app->invoke("stream_chat", with_token({{"messages", kHello}})).ok);
  // Makes sure something was logged, as the next check would also pass on an empty log.
  EXPECT_FALSE(h.captured->lines().empty());
  EXPECT_TRUE(h.captured->containing(kChatToken).empty());
}

// --- the reader's own limits, as the vision chat uses them ----------------------------------------

struct ReaderLimits : ::testing::Test {
  ChatHarness h;
  // read() calls the stream reader directly instead of going through the dispatcher, so it needs a
  // runtime to drive the coroutine.
  async::Runtime runtime{2, 1};

  // Queues the reply, opens the request and hands the response to the reader with the given waits,
  // which the chat commands do not let a test choose. The reader's error, or the one from opening,
  // is the result.
  Result<void> read(Reply reply, StreamWaits waits) {
    h.queue(chat::kOpenAiStreamPath, std::move(reply));
    CommandContext ctx("stream_chat", json::Parsed{}, "input", h.app->handle());
    // The coroutine holds references to `ctx`, `reply` and `waits` through the lambda. They stay
    // valid because block_on returns only once it has finished, and the temporary lambda lives to
    // the end of the statement.
    return runtime.block_on([&]() -> asio::awaitable<Result<void>> {
      // The body is an empty object: the reply is already queued, so what is asked for does not
      // matter.
      http::Request request = chat_request(h.server.base_url(), kOpenAiStreamPath, kChatToken, std::nullopt, json::Value::object());
      const http::Client client(h.app->app().state().get<http::Engine>());
      auto response = co_await client.open(std::move(request));
      if (!response) co_return fail(response.error());
      // The nullopt is the model, which therefore shows as null in the end event.
      co_return co_await read_ai_stream(ctx, std::move(*response), std::nullopt, waits, ChatLimits{});
    }());
  }
};

TEST_F(ReaderLimits, TheFirstChunkAndEachLaterOneHaveTheirOwnLimit) {
  // The first value limits the wait for the first chunk, the second each later wait. Nothing
  // arrives, so the text must show 1s; had the second limit been applied, it would show 2s.
  auto first = read(stream_of({delta("never")}, 0), StreamWaits{1000ms, 2500ms});
  EXPECT_EQ(first.error(), "Response timed out: no data received for 1s");
  EXPECT_EQ(h.captured->count("WARN", "[stream] no data for 1s, received_any=false", "app_lib"), 1u);

  // The values are swapped in size: after "one" the shorter later limit must cut in. Applying the
  // first limit again would report 5s.
  auto later = read(stream_of({delta("one")}, 1), StreamWaits{5000ms, 1000ms});
  EXPECT_EQ(later.error(), "Response timed out: no data received for 1s");
  // `received_any` sets this warning apart from the one above, so each is counted once although
  // both reads share the log.
  EXPECT_EQ(h.captured->count("WARN", "[stream] no data for 1s, received_any=true", "app_lib"), 1u);
  EXPECT_EQ(h.chunks(), std::vector<std::string>{"one"});
  EXPECT_TRUE(h.app->events().named("text-chat-end").empty());
}

TEST_F(ReaderLimits, WithoutAnIdleLimitNoWaitIsBounded) {
  Reply slow = stream_of({delta("a"), delta("b"), "data: [DONE]\n"});
  // Each of the first two chunks comes 200 ms late, far beyond the first limit of 1 ms given
  // below.
  slow.chunks[0].delay = 200ms;
  slow.chunks[1].delay = 200ms;
  // Leaving out the second limit turns off the first one too, or this read would fail after 1 ms.
  ASSERT_TRUE(read(slow, StreamWaits{1ms, std::nullopt}));
  EXPECT_EQ(h.chunks(), (std::vector<std::string>{"a", "b"}));
  auto ends = h.sent("text-chat-end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].payload["model"], nullptr);
  EXPECT_TRUE(h.captured->containing("[stream] no data").empty());
}

// Fractions are cut off, not rounded: 2500 ms shows as 2s, and 999 ms as 0s.
TEST(ChatStream, TheTimeOutTextShowsWholeSeconds) {
  const std::pair<std::chrono::milliseconds, const char*> cases[] = {
      {2500ms, "2s"}, {45000ms, "45s"}, {30000ms, "30s"}, {999ms, "0s"}};
  for (const auto& [limit, shown] : cases)
    EXPECT_EQ(no_data_text(limit), std::string("Response timed out: no data received for ") + shown);
}

// --- the second provider -----------------------------------------------------------------------------

TEST(ClaudeUsage, FiguresAreJsonIntegersAndTheTotalFallsBackToTheSum) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  // A figure counts only if it is a JSON integer within the signed 64-bit range, so 10.5, 10.0,
  // "5" and 18446744073709551615 all become 0, while -3 is kept. A given total is taken as it is,
  // even when it differs from the sum. Otherwise the two are added and the sum is capped: the
  // largest value plus 1 stays the largest value.
  const std::pair<const char*, json::Value> cases[] = {
      {R"({"input_tokens":10,"output_tokens":5})", {{"input_tokens", 10}, {"output_tokens", 5}, {"total_tokens", 15}}},
      {R"({"input_tokens":10,"output_tokens":5,"total_tokens":20})", {{"input_tokens", 10}, {"output_tokens", 5}, {"total_tokens", 20}}},
      {R"({"input_tokens":10.5,"output_tokens":5})", {{"input_tokens", 0}, {"output_tokens", 5}, {"total_tokens", 5}}},
      {R"({"input_tokens":10.0,"output_tokens":5})", {{"input_tokens", 0}, {"output_tokens", 5}, {"total_tokens", 5}}},
      {R"({"input_tokens":-3,"output_tokens":"5"})", {{"input_tokens", -3}, {"output_tokens", 0}, {"total_tokens", -3}}},
      {R"({"input_tokens":18446744073709551615,"output_tokens":1})", {{"input_tokens", 0}, {"output_tokens", 1}, {"total_tokens", 1}}},
      {R"({"input_tokens":9223372036854775807,"output_tokens":1})", {{"input_tokens", max}, {"output_tokens", 1}, {"total_tokens", max}}},
      {R"(null)", {{"input_tokens", 0}, {"output_tokens", 0}, {"total_tokens", 0}}},
      {R"({})", {{"input_tokens", 0}, {"output_tokens", 0}, {"total_tokens", 0}}},
  };
  for (const auto& [usage, expected] : cases) EXPECT_EQ(claude_usage(json::parse(usage)->value), expected) << usage;
}

TEST(ClaudeStream, EventsBecomeChunksAndAnEndWithTheProvider) {
  // A `text_delta` without text and events of another type send nothing, and a usage event without
  // its figures leaves the earlier ones alone. An explicit null usage gives zeros, whereas a
  // stream with no usage event ends with `usage` null. The end counts as success even if nothing
  // arrived.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> chunks;
    std::string end;
  } cases[] = {
      {"deltas, usage, end marker",
       {R"(data: {"type":"text_delta","text":"Hel"})" "\n", R"(data: {"type":"text_delta"})" "\n", R"(data: {"type":"other","text":"x"})" "\n",
        R"(data: {"type":"usage","usage":{"input_tokens":10,"output_tokens":5}})" "\n", R"(data: {"type":"usage"})" "\n",
        R"(data: {"type":"text_delta","text":"lo"})" "\n", "data: [DONE]\n", R"(data: {"type":"text_delta","text":"never"})" "\n"},
       {"Hel", "lo"},
       R"({"model":"claude-sonnet-5","provider":"anthropic","success":true,"usage":{"input_tokens":10,"output_tokens":5,"total_tokens":15}})"},
      {"no end marker", {R"(data: {"type":"text_delta","text":"a"})" "\n", R"(data: {"type":"usage","usage":null})" "\n"}, {"a"},
       R"({"model":"claude-sonnet-5","provider":"anthropic","success":true,"usage":{"input_tokens":0,"output_tokens":0,"total_tokens":0}})"},
      {"nothing at all", {}, {}, R"({"model":"claude-sonnet-5","provider":"anthropic","success":true,"usage":null})"},
  };
  for (const auto& c : cases) {
    ChatHarness h;
    h.queue(chat::kClaudeStreamPath, stream_of(c.pieces));
    auto answer = h.app->invoke("stream_claude_chat", with_token({{"messages", kHello}, {"model", "claude-sonnet-5"}}), "input");
    ASSERT_TRUE(answer.ok) << c.name << ": " << test::answer_error(answer);
    EXPECT_EQ(h.chunks(), c.chunks) << c.name;
    auto ends = h.app->events().named("text-chat-end");
    ASSERT_EQ(ends.size(), 1u) << c.name;
    // Compared as text, which also fixes the member order. This end event names the provider and
    // has no finish reason, unlike the first provider's.
    EXPECT_EQ(ends[0].payload.text, c.end) << c.name;
    EXPECT_EQ(ends[0].target, "input") << c.name;
  }
}

}  // namespace
}  // namespace vrix::chat
