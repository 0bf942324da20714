/*
 * Fills the two configuration records from the build settings and fixed literals, with no input
 * and no failure path.
 */
#include "generated_context.hpp"

#include "build_settings.hpp"

namespace vrix {

shell::WindowOptions main_window_options() {
  shell::WindowOptions w;
  w.label = "main";
  w.url = "index.html";
  // The same build constant fills the configuration's product name, so title and name cannot
  // differ.
  w.title = build::product_name;
  w.width = 1200;
  w.height = 800;
  w.resizable = false;
  w.visible = false;
  w.focus = true;
  w.transparent = true;
  w.decorations = false;
  w.always_on_top = true;
  w.content_protected = true;
  w.shadow = true;
  w.drag_drop = true;
  return w;
}

shell::GeneratedConfig generated_context() {
  shell::GeneratedConfig c;
  c.product_name = build::product_name;
  c.version = build::version;
  c.identifier = build::app_identifier;
  // Building the window through the public function keeps both answers identical.
  c.windows.push_back(main_window_options());
  c.deep_link_schemes = {"vrix"};
  c.updater.endpoints = {build::updater_endpoint};
  c.updater.pubkey = build::updater_pubkey;
  return c;
}

}  // namespace vrix
