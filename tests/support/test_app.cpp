/*
 * Runs a real application over fake platform services, with its event loop on a thread that the
 * TestApp object owns. The constructor prepares folders, applies the test's options, builds,
 * starts the thread and returns once the loop has reported ready or has ended. A command becomes a
 * CommandCall whose answer fulfils a promise, while the test waits on the matching future. Run
 * events cross between the threads under a mutex, and the exit code through a shared future. The
 * destructor ends the loop, joins the thread and then stops background work.
 */
#include "test_app.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "dispatcher.hpp"
#include "generated_context.hpp"
#include "audio/fake_audio_input.hpp"
#include "base/clock.hpp"
#include "cursor/private_cursor.hpp"
#include "displays/fake_displays.hpp"
#include "identity/identity.hpp"
#include "keychain/keychain.hpp"
#include "notch/screen_tops.hpp"
#include "opener/url_opener.hpp"
#include "pdf/library_pdf_engine.hpp"
#include "permissions/permissions.hpp"
#include "process/process_spawner.hpp"
#include "run_events.hpp"
#include "shell/resource_dir.hpp"
#include "shortcuts/shortcut_backend.hpp"
#include "temp_dirs.hpp"
#include "updater/install.hpp"

namespace vrix::test {

platform::Platform test_platform(shell::Application& app) {
  platform::Platform p;
  platform::audio::FakeAudioScript no_microphone;
  no_microphone.no_device = true;
  p.audio_input = std::make_shared<platform::audio::FakeAudioInput>(no_microphone);
  p.displays = std::make_shared<platform::FakeDisplays>();
  p.keychain = std::make_shared<platform::MemoryKeychain>();
  p.opener = std::make_shared<platform::RecordingUrlOpener>();
  p.shortcuts = std::make_shared<platform::MemoryShortcutBackend>();
  p.permissions = std::make_shared<platform::FakePermissions>();
  p.identity = std::make_shared<platform::FixedIdentity>(std::nullopt, std::nullopt);
  // The cursor's check keeps a plain pointer into `app`, so it may run only while that application
  // lives.
  async::MainThread* main = &app.main_thread();
  p.private_cursor = std::make_shared<platform::LinuxPrivateCursor>([main] { return main->is_current(); });
  p.screen_tops = std::make_shared<platform::FixedScreenTops>(std::vector<platform::ScreenTop>{});
  p.spawner = std::make_shared<platform::RecordingProcessSpawner>();
  // An update never replaces the folder of the test program.
  p.install_location = std::make_shared<updater::InstallLocation>(
      updater::InstallLocation{make_temp_root() / "no-such-program", "vrix"});
  p.clock = Clock::system();
  p.file_dialog = std::make_shared<shell::ScriptedFileDialog>();
  // The engine the build writes among its resources (or the folder a test names): it links no
  // system library of its own, and the imports' tests read real PDFs through it.
  p.pdf_engine = std::make_shared<pdf::LibraryPdfEngine>([config = app.environment()] { return shell::resource_dir(config); });
  return p;
}

// Folders that already exist are accepted, so a second app can start on the root of an earlier
// one.
std::filesystem::path use_root(std::filesystem::path root) {
  if (root.empty()) root = make_temp_root();
  std::filesystem::create_directories(root / "data");
  std::filesystem::create_directories(root / "state");
  // The XDG rules want a runtime directory closed to other users, hence mode 0700 below, set again
  // on a reused root.
  std::filesystem::create_directories(root / "run");
  ::chmod((root / "run").c_str(), 0700);
  return root;
}

std::filesystem::path make_temp_root() { return make_temp_dir("vrix-test-"); }

std::filesystem::path TestApp::data_dir() const { return root_ / "data" / app_->config().identifier; }

// `root_`, `events_` and `desktop_` are initialised in the order of their declaration, and the
// desktop needs the event sink to exist already.
TestApp::TestApp(TestAppOptions options)
    : root_(use_root(options.root)),
      events_(std::make_shared<shell::RecordingEventSink>()), desktop_(std::make_shared<headless::Desktop>(events_)) {
  // The platform hook is copied into the closure because the builder moves to the main thread and
  // `options` ends with the constructor.
  auto builder = application_builder([change = options.platform](shell::Application& a) {
    auto p = test_platform(a);
    if (change) change(p, a);
    return p;
  });
  Config environment;
  environment.data_home = (root_ / "data").string();
  environment.state_home = (root_ / "state").string();
  environment.runtime_dir = (root_ / "run").string();
  // The hook runs after the three folders are set, so it can override them; data_dir() still
  // answers from `root_`.
  if (options.environment) options.environment(environment);
  builder.environment(std::move(environment));
  if (options.tuning) builder.tuning(options.tuning);
  if (options.setup) builder.setup(options.setup);
  // This hook sees a builder that already holds the environment, tuning and setup, so what it
  // changes comes after them.
  if (options.customise) options.customise(builder);
  auto config = generated_context();
  if (options.config) options.config(config);
  auto app = builder.build(std::move(config), desktop_);
  if (!app) throw std::runtime_error("build failed: " + app.error().text);
  app_ = *app;
  // A shared future keeps its value after get(), so wait_exit() can be called repeatedly and the
  // destructor can still wait on it.
  exit_future_ = exit_code_.get_future().share();
  std::promise<void> ready;
  auto ready_future = ready.get_future();
  main_ = std::thread([this, builder = std::move(builder), &ready]() mutable {
    int code = builder.run(app_, [this, &ready](shell::Application& a, const shell::RunEvent& e) {
      {
        // The event is recorded before `ready` is set, so a test finds the ready event in
        // run_events() as soon as the constructor returns. The lock ends before on_run_event,
        // which runs without the mutex.
        std::lock_guard l(run_events_mutex_);
        run_events_.push_back(e);
      }
      on_run_event(a, e);
      if (e.kind == shell::RunEventKind::ready) ready.set_value();
    });
    {
      // A loop that ends without reporting ready must still release the constructor, which would
      // otherwise wait for ever. A promise can be set only once, so the recorded events are
      // searched first. If run() returns 3 with no ready event, `ready` is set here and
      // wait_exit() then gives 3.
      std::lock_guard l(run_events_mutex_);
      bool was_ready = false;
      for (auto& e : run_events_) was_ready |= e.kind == shell::RunEventKind::ready;
      if (!was_ready) ready.set_value();
    }
    exit_code_.set_value(code);
  });
  ready_future.wait();
}

TestApp::~TestApp() {
  // An exit is requested only while the loop still runs. The join must follow, since destroying a
  // joinable std::thread terminates the program.
  if (exit_future_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) app_->request_exit(0);
  exit_future_.wait();
  main_.join();
  stop_background_work(*app_, std::chrono::seconds(5));
}

namespace {

// Malformed JSON throws here, in the caller's thread, before anything is posted or dispatched.
shell::CommandCall make_call(const std::shared_ptr<shell::Application>& app, const std::string& command,
                             const std::string& args_json, const std::string& window,
                             const std::shared_ptr<std::promise<shell::CommandAnswer>>& promise) {
  shell::CommandCall call;
  call.name = command;
  auto parsed = json::parse(args_json);
  if (!parsed) throw std::invalid_argument("bad test arguments: " + parsed.error().text);
  call.arguments = std::move(*parsed);
  call.window_label = window;
  call.app = app;
  // The channel shares ownership of the promise, so an answer that comes after the test stopped
  // waiting still has a place to go.
  call.answer = shell::AnswerChannel([promise](shell::CommandAnswer a) { promise->set_value(std::move(a)); });
  return call;
}

}  // namespace

std::future<shell::CommandAnswer> TestApp::invoke_async(const std::string& command, const std::string& args_json,
                                                        const std::string& window) {
  auto promise = std::make_shared<std::promise<shell::CommandAnswer>>();
  auto fut = promise->get_future();
  // The call is held by pointer so that the posted closure can be copied without copying the call,
  // which is moved out when the closure runs. The closure also holds its own reference to the
  // application.
  auto shared = std::make_shared<shell::CommandCall>(make_call(app_, command, args_json, window, promise));
  auto app = app_;
  if (!app_->main_thread().post([app, shared] { app->handle_page_call(std::move(*shared)); }))
    throw std::runtime_error("the event loop has ended");
  return fut;
}

shell::CommandAnswer TestApp::dispatch_here(const std::string& command, const std::string& args_json,
                                            std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<shell::CommandAnswer>>();
  auto fut = promise->get_future();
  auto call = make_call(app_, command, args_json, "main", promise);
  if (!invoke_dispatcher(call)) throw std::runtime_error("the dispatcher refused " + command);
  if (fut.wait_for(timeout) != std::future_status::ready)
    throw std::runtime_error("no answer from " + command + " within the time limit");
  return fut.get();
}

// The wait blocks the calling thread, so this is not for the main thread: the posted call could
// not run there until the wait was over.
shell::CommandAnswer TestApp::invoke(const std::string& command, const std::string& args_json, const std::string& window,
                                     std::chrono::milliseconds timeout) {
  auto fut = invoke_async(command, args_json, window);
  if (fut.wait_for(timeout) != std::future_status::ready)
    throw std::runtime_error("no answer from " + command + " within the time limit");
  return fut.get();
}

std::shared_ptr<headless::Window> TestApp::window(const std::string& label) {
  return std::dynamic_pointer_cast<headless::Window>(desktop_->windows().find(label));
}

// Returns a copy made under the lock, so the test can walk through it while the main thread adds
// events.
std::vector<shell::RunEvent> TestApp::run_events() const {
  std::lock_guard l(run_events_mutex_);
  return run_events_;
}

std::optional<int> TestApp::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_future_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return exit_future_.get();
}

// `f` is captured by reference, which relies on call() returning only after the closure has run.
void TestApp::on_main(std::function<void()> f) { app_->main_thread().call([&] { f(); }); }

json::Value answer_value(const shell::CommandAnswer& a) {
  if (!a.ok) throw std::runtime_error("command failed: " + a.value.text);
  return json::Value::parse(a.value.text);
}

// An error travels as a JSON string, so the answer text "gone", with its quotes, comes back as the
// bare word. A command that succeeded throws.
std::string answer_error(const shell::CommandAnswer& a) {
  if (a.ok) throw std::runtime_error("command succeeded: " + a.value.text);
  return json::Value::parse(a.value.text).get<std::string>();
}

}  // namespace vrix::test
