#pragma once
// What the pieces of the GTK desktop share: the desktop's own state (one web context, the window
// table, the event sink) behind the public `Desktop`. Seen by the desktop's sources only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtk/gtk_desktop.hpp"
#include "gtk/main_loop.hpp"

namespace vrix::gtk {

inline constexpr const char* kTarget = "app_lib::gtk";

class PageWindow;

struct Desktop::Impl {
  DesktopOptions options;
  GtkMainThread main;
  shell::WindowThread window_thread;  // bound while the main loop runs
  std::weak_ptr<shell::Application> app;
  WebKitWebContext* context = nullptr;
  int exit_code = 0;
  bool quit_requested = false;
  bool gtk_ready = false;
  // Main thread only.
  shell::ActivationPolicy policy = shell::ActivationPolicy::regular;
  GdkPixbuf* icon = nullptr;  // every window's, owned
  std::vector<std::string> hidden_by_app;  // labels the application hide unmapped, in order

  ~Impl() {
    if (icon) g_object_unref(icon);
  }

  class Backend final : public shell::WindowBackend {
   public:
    explicit Backend(Impl& impl) : impl_(impl) {}
    Result<std::shared_ptr<shell::Window>> create(const shell::WindowOptions& options) override;
    std::shared_ptr<shell::Window> find(const std::string& label) const override;
    std::vector<std::string> labels() const override;
    void forget(const std::string& label, const shell::Window* w);
    std::vector<std::shared_ptr<PageWindow>> all() const;

   private:
    Impl& impl_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<PageWindow>> windows_;
  } backend{*this};

  // Held by the application, which may outlive the desktop: it reaches the desktop only through
  // the main loop, and only while that loop runs.
  class Sink final : public shell::EventSink {
   public:
    explicit Sink(Impl& impl) : impl_(&impl), main_(impl.main.handle()) {}
    void deliver(const shell::Event& event) noexcept override;

   private:
    Impl* impl_;
    GtkMainThread::Handle main_;
  };
  std::shared_ptr<Sink> sink = std::make_shared<Sink>(*this);

  void init_context();
  void trust_certificate(const DesktopOptions::TrustedCertificate& trusted);
  static void serve_request(WebKitURISchemeRequest* request, gpointer self);
};

}  // namespace vrix::gtk
