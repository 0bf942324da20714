#pragma once
// The real desktop on Linux: GTK 3 windows with WebKitGTK web views. One shared web context (so
// local storage and broadcast channels reach every window), pages served from the embedded asset
// table under our own scheme, the bridge carried by a script-message handler, events delivered by
// script. The GTK main loop is the main thread.
//
// This header includes no GTK or WebKit header, so the application can start the desktop without
// seeing them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/application.hpp"

namespace vrix::gtk {

inline constexpr const char* kPageScheme = "vrix";

struct DesktopOptions {
  // Where the web views keep local storage and other site data (the application's data directory).
  std::string website_data_dir;
  std::string website_cache_dir;
  // Page console lines on standard output (development).
  bool page_console = false;
  // The origins the pages may connect to besides their own (the services the program talks to);
  // every other connection, and every script not shipped with the program, is refused by the
  // pages' content-security policy.
  std::vector<std::string> connect_origins;
  // Development only: a certificate (a PEM file) that the web views trust for one host besides the
  // system's store, such as the local realtime stand-in's, made for its run.
  struct TrustedCertificate {
    std::string pem_file;
    std::string host;
  };
  std::optional<TrustedCertificate> trusted_certificate;
  // A script every page runs at document start, before its own (see shell::page_settings_script).
  std::string page_script;
  // Whether a page may capture the microphone now. Only the program's own pages ever ask, and only
  // audio is granted; unset, no page may.
  std::function<bool()> page_microphone_allowed;
  // The program's own icon (PNG bytes): every window's until another is set; none when empty.
  std::vector<std::uint8_t> icon_png;
};

class Desktop final : public shell::Desktop {
 public:
  explicit Desktop(DesktopOptions options);
  ~Desktop() override;

  // Connects the desktop to the application it serves (pages, commands, opener); before `run`.
  void attach(const std::shared_ptr<shell::Application>& app);
  // GTK's file chooser (main thread).
  std::shared_ptr<shell::FileDialog> file_dialog() override;

  async::MainThread& main_thread() override;
  shell::WindowBackend& windows() override;
  std::shared_ptr<shell::EventSink> event_sink() override;
  int run(std::function<void()> on_ready) override;
  void quit(int code) override;

  // Regular lists "main" in the task bar and the pager; accessory leaves it out. Other windows keep
  // their own hints.
  Result<void> set_activation_policy(shell::ActivationPolicy policy) override;
  shell::ActivationPolicy activation_policy() const override;
  // Every window's icon (_NET_WM_ICON), present and later, as a 64 x 64 copy.
  Result<void> set_application_icon(std::optional<std::span<const std::uint8_t>> png) override;

  // Unmaps every mapped window of the program and maps exactly those again (X has no
  // application-wide hide).
  Result<void> hide_application() override;
  Result<void> show_application() override;

  // Tests and the benchmark (main thread): runs the body of an async JavaScript function in the page
  // of `label` and hands back its result as JSON text, or the error.
  void evaluate(const std::string& label, const std::string& body, std::function<void(Result<std::string>)> done);
  // Saves a PNG of what the page of `label` shows.
  void snapshot(const std::string& label, const std::string& png_path, std::function<void(Result<void>)> done);
  // Calls `done` once the page of `label` has finished loading (at once when it already has), or
  // with the reason it never will: no such window, a page that failed to load, a window closed first.
  void when_loaded(const std::string& label, std::function<void(Result<void>)> done);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vrix::gtk
