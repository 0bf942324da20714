// The screens' figures in the real application: its GTK desktop and embedded pages against the web
// service's and the realtime service's stand-ins, both started in this process, with a tone for a
// microphone. Run it under an X display; it prints one JSON line.
//
// - Each window's open -> first paint: the bar's page asks for the window (its instant taken in that
//   page just before the call), and the new window's page answers the instant its first frame with
//   its screen was painted (measured as the start-up probes measure the first paint).
// - Speech end -> first answer token on screen, N spoken questions in one listen session started
//   from the Listen window's own Start button. The stand-ins' clock gives the instants at which the
//   realtime one sent the question's final transcript, and the web one read the program's end-of-turn
//   request and wrote the answer's first piece; the Listen window answers the instant its first
//   token was painted. The client's share is (final -> request) + (first piece -> painted): the
//   rest is the service's.
//
// The pages' clock is the wall clock (Date.now, whole milliseconds); it is brought onto the monotonic
// clock the stand-in stamps with by their offset, read once at start.
//
//   screens_probe [--questions N]
#include <gtk/gtk.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "generated_context.hpp"
#include "gtk/gtk_desktop.hpp"
#include "probe.hpp"
#include "question_detection_route.hpp"
#include "realtime/question_detection.hpp"
#include "realtime_route.hpp"
#include "realtime_server.hpp"
#include "run_events.hpp"
#include "server.hpp"
#include "service.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
namespace standin = vrix::standin;

constexpr const char* kToken = "screens-probe-token";

long long clock_us(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// CLOCK_REALTIME minus CLOCK_MONOTONIC, from the closest of a few paired readings.
long long wall_minus_monotonic_us() {
  long long best_gap = -1, offset = 0;
  for (int i = 0; i < 50; ++i) {
    const long long a = clock_us(CLOCK_MONOTONIC), w = clock_us(CLOCK_REALTIME), b = clock_us(CLOCK_MONOTONIC);
    if (best_gap < 0 || b - a < best_gap) best_gap = b - a, offset = w - (a + b) / 2;
  }
  return offset;
}

long long steady_us(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// Waits until an answer view of the Listen window shows `marker`, then for the frame that paints
// it; answers [seen, painted] as wall-clock instants.
std::string answer_painted_script(const std::string& marker) {
  return "const marker = " + json(marker).dump() + ";"
         "const has = () => [...document.querySelectorAll('.readable-answer, .listen-answer-text, .listen-live-answer')]"
         "  .some((e) => (e.textContent || '').includes(marker));"
         "if (!has()) await new Promise((resolve) => { const o = new MutationObserver(() => { if (has()) { o.disconnect(); resolve(); } });"
         "  o.observe(document.body, { childList: true, subtree: true, characterData: true }); });"
         "const seen = Date.now();"
         "const painted = await new Promise((resolve) => requestAnimationFrame(() => {"
         "  const c = new MessageChannel(); c.port1.onmessage = () => resolve(Date.now()); c.port2.postMessage(0); }));"
         "return [seen, painted];";
}

// Window work from the driver thread: posted to the GTK main loop, waited for here.
class MainLoopCalls {
 public:
  explicit MainLoopCalls(std::shared_ptr<vrix::gtk::Desktop> desktop) : desktop_(std::move(desktop)) {}

  std::future<vrix::Result<std::string>> evaluate_async(const std::string& label, const std::string& body) {
    auto promise = std::make_shared<std::promise<vrix::Result<std::string>>>();
    auto future = promise->get_future();
    post([desktop = desktop_, label, body, promise] {
      desktop->evaluate(label, body, [promise](vrix::Result<std::string> r) { promise->set_value(std::move(r)); });
    });
    return future;
  }

  json evaluate(const std::string& label, const std::string& body, std::chrono::seconds limit = 30s) {
    auto f = evaluate_async(label, body);
    if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("no answer from the window " + label);
    auto r = f.get();
    if (!r) throw std::runtime_error("the window " + label + " failed: " + r.error().text);
    return json::parse(*r);
  }

  // Waits until the window of `label` exists and its page has loaded.
  void wait_loaded(const std::string& label, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto promise = std::make_shared<std::promise<bool>>();
      auto future = promise->get_future();
      post([desktop = desktop_, label, promise] {
        desktop->when_loaded(label, [promise](vrix::Result<void> r) { promise->set_value(r.has_value()); });
      });
      if (future.wait_for(limit) == std::future_status::ready && future.get()) return;
      std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("the window " + label + " did not load");
  }

 private:
  static void post(std::function<void()> f) {
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
          (*job)();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)));
  }
  std::shared_ptr<vrix::gtk::Desktop> desktop_;
};

std::string event_text(json event) { return event.dump(); }

// The spoken question `n`, as the service sends one: speech, its transcript, its end and final.
std::vector<standin::ServerAction> question_actions(int n) {
  const std::string item = "item_q" + std::to_string(n);
  const std::string text = "Question " + std::to_string(n) + ": can you tell me about a project you are proud of and why?";
  using standin::ServerAction;
  return {
      ServerAction::text(event_text({{"type", "input_audio_buffer.speech_started"}, {"audio_start_ms", 1000 * n}, {"item_id", item}}), 50ms),
      ServerAction::text(event_text({{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", item}, {"content_index", 0},
                                     {"delta", text.substr(0, 30)}}), 100ms),
      ServerAction::text(event_text({{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", item}, {"content_index", 0},
                                     {"delta", text.substr(30)}}), 100ms),
      ServerAction::text(event_text({{"type", "input_audio_buffer.speech_stopped"}, {"audio_end_ms", 1000 * n + 900}, {"item_id", item}}), 100ms),
      ServerAction::text(event_text({{"type", "input_audio_buffer.committed"}, {"previous_item_id", nullptr}, {"item_id", item}}), 20ms),
      ServerAction::text(event_text({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", item}, {"content_index", 0},
                                     {"transcript", text}}), 50ms),
  };
}

// The answer's opening, numbered so that each answer is told from the one before it on screen (its
// first piece, three words, holds the number).
std::string first_delta(int n) { return "In case " + std::to_string(n) + ", I led the rebuild of our billing service: "; }
std::string first_piece_marker(int n) { return "In case " + std::to_string(n) + ","; }

// The instants of the end-of-turn exchange with the web service's stand-in, per question: the
// request read, and its first answer piece about to be written.
struct TurnStamps {
  std::mutex mutex;
  std::map<int, long long> asked_us, first_piece_us;
};

// The question's number in a transcript ("Question <n>: …"), or 0.
int question_number(const std::string& text) {
  static const std::regex number("Question ([0-9]+):");
  std::smatch m;
  return std::regex_search(text, m, number) ? std::stoi(m[1].str()) : 0;
}

// The end-of-turn answer to question `n`, streamed a few words a piece as the service writes it,
// its first piece stamped as it is written.
standin::Reply turn_answer(const standin::RecordedRequest& request, const std::shared_ptr<TurnStamps>& stamps) {
  const int n = question_number(request.body);
  const std::string answer = first_delta(n) + "we moved from nightly batches to events, cut invoice errors by 80% and shipped in four months.";
  std::string stream;
  std::vector<std::size_t> cuts;
  for (const auto& piece : standin::word_pieces(answer, 3)) {
    stream += standin::answer_delta_event(piece);
    cuts.push_back(stream.size());
  }
  const std::string question = "Question " + std::to_string(n) + ": can you tell me about a project you are proud of and why?";
  stream += standin::completed_event(standin::response_object(standin::answer_content(question, answer)));
  auto reply = standin::event_stream_reply(stream, cuts, 60ms);
  reply.chunks.front().on_write = [stamps, n] {
    std::lock_guard l(stamps->mutex);
    stamps->first_piece_us.emplace(n, steady_us(std::chrono::steady_clock::now()));
  };
  return reply;
}

// The client frames of a type, and the server frames holding a text, on the newest connection.
std::vector<const standin::ClientFrame*> client_frames(const standin::ConnectionRecord& c, const std::string& type) {
  std::vector<const standin::ClientFrame*> out;
  for (const auto& f : c.frames) {
    if (f.kind != standin::ClientFrameKind::text) continue;
    auto j = json::parse(f.payload, nullptr, false);
    if (j.is_object() && j.value("type", "") == type) out.push_back(&f);
  }
  return out;
}
const standin::ServerFrame* sent_with(const standin::ConnectionRecord& c, const std::string& text) {
  for (const auto& f : c.sent)
    if (f.payload.find(text) != std::string::npos) return &f;
  return nullptr;
}

struct Windows {
  const char* label;
  const char* command;
};
constexpr Windows kWindows[] = {{"listen", "open_listen_window"}, {"input", "open_input_window"},
                                {"notes", "open_notes_window"},   {"panel", "open_panel_window"},
                                {"practice", "open_practice_window"}, {"help", "open_help_window"}};

json drive(MainLoopCalls& calls, standin::RealtimeServer& realtime, TurnStamps& stamps, int questions, long long offset_us) {
  json out;
  calls.wait_loaded("main");
  calls.evaluate("main", vrix::bench::kFirstPaintWallClock);
  // The bar's page opens each window as its buttons do; the program builds the window on first use.
  for (const auto& w : kWindows) {
    const std::string ask = std::string("const t = Date.now(); await window.__vrix_bridge__.transport.invoke('") + w.command + "', {}); return t;";
    const long long opened = calls.evaluate("main", ask).get<long long>();
    calls.wait_loaded(w.label);
    const json painted = calls.evaluate(w.label, vrix::bench::kFirstPaintWallClock);
    out["windows"][w.label] = {{"ms", static_cast<double>(painted[0].get<long long>() - opened)}, {"width", painted[1]}, {"height", painted[2]}};
  }

  // One listen session from the Listen window's Start button.
  calls.evaluate("main", "await window.__vrix_bridge__.transport.invoke('open_listen_window', {}); return 0;");
  calls.evaluate("listen",
                 "for (let i = 0; i < 600 && !document.querySelector('button.listen-start'); i++) await new Promise(r => requestAnimationFrame(r));"
                 "document.querySelector('button.listen-start').click(); return 0;");
  if (!realtime.wait_until([](const auto& cs) { return !cs.empty() && !client_frames(cs.back(), "session.update").empty(); }, 60s))
    throw std::runtime_error("the listen session did not reach the realtime stand-in");

  json& a = out["answers"];
  for (int n = 1; n <= questions; ++n) {
    auto painted = calls.evaluate_async("listen", answer_painted_script(first_piece_marker(n)));
    if (!realtime.act(question_actions(n))) throw std::runtime_error("the realtime connection is gone");
    if (painted.wait_for(60s) != std::future_status::ready)
      throw std::runtime_error("answer " + std::to_string(n) + " never shown; the Listen window shows: " +
                               calls.evaluate("listen", "return document.body.innerText.slice(0, 400);").get<std::string>());
    auto shown = painted.get();
    if (!shown) throw std::runtime_error("the Listen window failed: " + shown.error().text);
    const auto page = json::parse(*shown);
    const auto c = realtime.connections().back();
    const auto* final_frame = sent_with(c, "\"transcript\":\"Question " + std::to_string(n) + ":");
    const auto* stopped_frame = sent_with(c, "\"audio_end_ms\":" + std::to_string(1000 * n + 900) + ",");
    long long asked = 0, piece = 0;
    {
      std::lock_guard l(stamps.mutex);
      if (stamps.asked_us.contains(n)) asked = stamps.asked_us[n];
      if (stamps.first_piece_us.contains(n)) piece = stamps.first_piece_us[n];
    }
    if (!final_frame || !stopped_frame || !asked || !piece) throw std::runtime_error("the stand-ins did not record question " + std::to_string(n));
    const double final_us = static_cast<double>(steady_us(final_frame->at));
    const double seen_us = static_cast<double>(page[0].get<long long>() * 1000 - offset_us);
    const double painted_us = static_cast<double>(page[1].get<long long>() * 1000 - offset_us);
    a["final_to_request_ms"].push_back((static_cast<double>(asked) - final_us) / 1000);
    // The program asks once speech has stopped for its silence and its ticker came round.
    const auto silence_us = std::chrono::duration_cast<std::chrono::microseconds>(vrix::realtime::EndOfTurnLimits{}.silence).count();
    a["request_past_silence_ms"].push_back(static_cast<double>(asked - steady_us(stopped_frame->at) - silence_us) / 1000);
    a["delta_to_seen_ms"].push_back((seen_us - static_cast<double>(piece)) / 1000);
    a["delta_to_painted_ms"].push_back((painted_us - static_cast<double>(piece)) / 1000);
    a["service_ms"].push_back(static_cast<double>(piece - asked) / 1000);
    a["final_to_painted_ms"].push_back((painted_us - final_us) / 1000);
    a["client_ms"].push_back((static_cast<double>(asked) - final_us + painted_us - static_cast<double>(piece)) / 1000);
    // The next question once this answer is whole on screen, as a person asks.
    calls.evaluate("listen", answer_painted_script(first_delta(n) + "we moved"));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vrix;
  int questions = 20;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--questions" && i + 1 < argc) questions = std::atoi(argv[++i]);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display (DISPLAY is not set)\n");
    return 1;
  }
  char tmpl[] = "/tmp/vrix-screens-probe-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  fs::create_directories(dir / "data" / "app.vrix.desktop");
  // A runtime folder of its own, so that a program already running for this user is not handed the launch.
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
  // Past the welcome, as a returning user.
  std::ofstream(dir / "data" / "app.vrix.desktop" / "vrix-settings.json") << R"({"completedTutorialRevision": 1})";

  auto model = std::make_shared<standin::AccountModel>();
  model->add_token(kToken);
  auto secrets = std::make_shared<standin::RealtimeSecrets>();
  standin::Server http;
  standin::install_service_routes(http, model);
  standin::install_realtime_session_route(http, model, secrets);
  auto stamps = std::make_shared<TurnStamps>();
  http.on("POST", std::string(standin::kQuestionDetectionPath),
          [stamps](const standin::RecordedRequest& r) { return turn_answer(r, stamps); });
  http.on_record([stamps](const standin::RecordedRequest& r) {
    if (r.path != standin::kQuestionDetectionPath) return;
    const auto now = steady_us(std::chrono::steady_clock::now());
    std::lock_guard l(stamps->mutex);
    stamps->asked_us.emplace(question_number(r.body), now);
  });
  standin::RealtimeServer realtime(dir / "realtime-ca.pem", secrets);
  // The session's own replies; the questions and answers are sent by the driver.
  auto script = standin::parse_realtime_script(R"([
    {"after": {"messages": 0}, "once": true, "send": [{"event": {"type": "session.created", "session": {"id": "sess_probe", "object": "realtime.session", "type": "realtime"}}}]},
    {"after": {"type": "session.update"}, "send": [{"event": {"type": "session.updated", "session": "$frame:/session"}}]}
  ])");
  realtime.set_script(std::move(*script));

  setenv("VRIX_API_URL_DEV", http.base_url().c_str(), 1);
  setenv("VRIX_DEV_REALTIME_URL", realtime.origin().c_str(), 1);
  setenv("VRIX_DEV_CA_FILE", realtime.ca_file().c_str(), 1);
  setenv("VRIX_DEV_AUTH_TOKEN", kToken, 1);
  setenv("VRIX_DEV_KEYCHAIN", "memory", 1);
  setenv("VRIX_DEV_FAKE_AUDIO", "tone", 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  const long long offset_us = wall_minus_monotonic_us();

  gtk::DesktopOptions o;
  o.website_data_dir = (dir / "webview").string();
  o.website_cache_dir = (dir / "webcache").string();
  auto desktop = std::make_shared<gtk::Desktop>(o);
  auto builder = application_builder(platform_from_environment);
  builder.environment(read_config([](const char* name) -> const char* { return std::getenv(name); }));
  auto app = builder.build(build_config_on_large_stack(), desktop);
  if (!app) return 1;
  desktop->attach(*app);
  auto a = *app;
  MainLoopCalls calls(desktop);
  std::thread driver;
  builder.run(a, [&](shell::Application& app_, const shell::RunEvent& e) {
    on_run_event(app_, e);
    if (e.kind != shell::RunEventKind::ready || driver.joinable()) return;
    driver = std::thread([&] {
      int code = 0;
      try {
        std::printf("%s\n", drive(calls, realtime, *stamps, questions, offset_us).dump().c_str());
      } catch (const std::exception& ex) {
        std::fprintf(stderr, "screens probe: %s\n", ex.what());
        code = 1;
      }
      std::fflush(stdout);
      std::error_code ec;
      fs::remove_all(dir, ec);
      std::_Exit(code);
    });
  });
  return 1;
}
