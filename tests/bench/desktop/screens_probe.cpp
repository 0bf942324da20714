// The screens' figures in the real application: its GTK desktop and embedded pages against the web
// service's and the realtime service's stand-ins, both started in this process, with a tone for a
// microphone. Run it under an X display; it prints one JSON line.
//
// - Each window's open -> first paint: the bar's page asks for the window (its instant taken in that
//   page just before the call), and the new window's page answers the instant its first frame with
//   its screen was painted (measured as the start-up probes measure the first paint).
// - Speech end -> first answer token on screen, N spoken questions in one listen session started
//   from the Listen window's own Start button. The stand-in's clock gives the instants at which it
//   sent the question's final transcript, read the program's "response.create" and sent the
//   answer's first text delta; the Listen window answers the instant its first token was painted.
//   The client's share is (final -> response.create) + (first delta -> painted): the rest is the
//   service's.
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

std::string first_delta(int n) { return "Answer " + std::to_string(n) + ". I led the rebuild of our billing service: "; }

// The answer to question `n`, bound to the generation the program asked for.
std::vector<standin::ServerAction> answer_actions(int n, const json& generation) {
  const std::string rid = "resp_" + std::to_string(n), iid = "item_a" + std::to_string(n);
  const std::vector<std::string> deltas = {first_delta(n), "we moved from nightly batches to events, ",
                                           "cut invoice errors by 80% and shipped in four months."};
  std::string whole;
  for (const auto& d : deltas) whole += d;
  using standin::ServerAction;
  auto base = [&](const char* type) { return json{{"type", type}, {"response_id", rid}, {"item_id", iid}, {"output_index", 0}, {"content_index", 0}}; };
  std::vector<ServerAction> out;
  out.push_back(ServerAction::text(event_text({{"type", "response.created"},
                                               {"response", {{"object", "realtime.response"}, {"id", rid}, {"status", "in_progress"}, {"output", json::array()},
                                                             {"output_modalities", {"text"}}, {"metadata", {{"generation_id", generation}}}}}})));
  out.push_back(ServerAction::text(event_text({{"type", "response.output_item.added"}, {"response_id", rid}, {"output_index", 0},
                                               {"item", {{"id", iid}, {"type", "message"}, {"object", "realtime.item"}, {"status", "in_progress"},
                                                         {"role", "assistant"}, {"content", json::array()}}}})));
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    auto d = base("response.output_text.delta");
    d["delta"] = deltas[i];
    out.push_back(ServerAction::text(event_text(d), i == 0 ? 0ms : 60ms));
  }
  auto done = base("response.output_text.done");
  done["text"] = whole;
  out.push_back(ServerAction::text(event_text(done)));
  out.push_back(ServerAction::text(event_text({{"type", "response.done"},
                                               {"response", {{"object", "realtime.response"}, {"id", rid}, {"status", "completed"},
                                                             {"output", json::array({{{"id", iid}, {"type", "message"}, {"status", "completed"}, {"role", "assistant"},
                                                                                      {"content", json::array({{{"type", "output_text"}, {"text", whole}}})}}})},
                                                             {"metadata", {{"generation_id", generation}}},
                                                             {"usage", {{"total_tokens", 40}, {"input_tokens", 30}, {"output_tokens", 10}}}}}})));
  return out;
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

json drive(MainLoopCalls& calls, standin::RealtimeServer& realtime, int questions, long long offset_us) {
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
    auto painted = calls.evaluate_async("listen", answer_painted_script("Answer " + std::to_string(n) + "."));
    if (!realtime.act(question_actions(n))) throw std::runtime_error("the realtime connection is gone");
    const auto asked = static_cast<std::size_t>(n);
    if (!realtime.wait_until([asked](const auto& cs) { return client_frames(cs.back(), "response.create").size() >= asked; }, 60s))
      throw std::runtime_error("no response.create for question " + std::to_string(n));
    const auto created = json::parse(client_frames(realtime.connections().back(), "response.create").back()->payload);
    const json generation = created.contains("response") ? created["response"].value("metadata", json::object()).value("generation_id", json()) : json();
    realtime.act(answer_actions(n, generation));
    if (painted.wait_for(60s) != std::future_status::ready) throw std::runtime_error("answer " + std::to_string(n) + " never shown");
    auto shown = painted.get();
    if (!shown) throw std::runtime_error("the Listen window failed: " + shown.error().text);
    const auto stamps = json::parse(*shown);
    realtime.wait_until([&](const auto& cs) {
      for (const auto& f : cs.back().sent)
        if (f.payload.find("response.done") != std::string::npos && f.payload.find("resp_" + std::to_string(n) + "\"") != std::string::npos) return true;
      return false;
    }, 30s);
    const auto c = realtime.connections().back();
    const auto* final_frame = sent_with(c, "\"transcript\":\"Question " + std::to_string(n) + ":");
    const auto* create_frame = client_frames(c, "response.create").at(asked - 1);
    const auto* delta_frame = sent_with(c, first_delta(n));
    if (!final_frame || !delta_frame) throw std::runtime_error("the stand-in did not record question " + std::to_string(n));
    const double seen_us = static_cast<double>(stamps[0].get<long long>() * 1000 - offset_us);
    const double painted_us = static_cast<double>(stamps[1].get<long long>() * 1000 - offset_us);
    const double final_us = static_cast<double>(steady_us(final_frame->at));
    const double create_us = static_cast<double>(steady_us(create_frame->at));
    const double delta_us = static_cast<double>(steady_us(delta_frame->at));
    a["final_to_create_ms"].push_back((create_us - final_us) / 1000);
    a["delta_to_seen_ms"].push_back((seen_us - delta_us) / 1000);
    a["delta_to_painted_ms"].push_back((painted_us - delta_us) / 1000);
    a["service_ms"].push_back((delta_us - create_us) / 1000);
    a["final_to_painted_ms"].push_back((painted_us - final_us) / 1000);
    a["client_ms"].push_back((create_us - final_us + painted_us - delta_us) / 1000);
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
        std::printf("%s\n", drive(calls, realtime, questions, offset_us).dump().c_str());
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
