/*
 * Looks up rows of the constant window table and turns them into roles, label lists and fresh
 * build options. Label lookups share one matching rule, in `find_window_entry`. The returned row
 * pointers refer to the table itself, so nobody frees them.
 */
#include "desktop/window_table.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace vrix::desktop {

const WindowEntry* find_window_entry(std::string_view label) {
  for (const auto& entry : kWindowTable) {
    // Only the detached-note row matches by prefix: "detached-note-42" finds it, while "main2"
    // finds no row.
    if (entry.role == WindowRole::detached_note ? label.starts_with(entry.label) : label == entry.label) return &entry;
  }
  return nullptr;
}

std::optional<WindowRole> window_role(std::string_view label) {
  const auto* entry = find_window_entry(label);
  if (!entry) return std::nullopt;
  return entry->role;
}

std::vector<const char*> window_labels(WindowRole role) {
  std::vector<const char*> out;
  for (const auto& entry : kWindowTable)
    if (entry.role == role) out.push_back(entry.label);
  return out;
}

shell::WindowOptions window_options(const WindowEntry& entry, std::string label) {
  // The "context" row has no defaults, so asking for its options ends here.
  if (!entry.defaults) throw std::logic_error(fmt::format("the window {} has no options to be built with", entry.label));
  const WindowDefaults& d = *entry.defaults;
  shell::WindowOptions w;
  w.label = std::move(label);
  w.url = std::string(d.url);
  if (!d.route.empty()) w.initial_script = fmt::format("window.location.hash = '#/{}';", d.route);
  w.title = std::string(d.title);
  w.width = d.width;
  w.height = d.height;
  w.center = d.center;
  w.resizable = d.resizable;
  w.visible = d.visible;
  w.focus = d.focus;
  w.transparent = d.transparent;
  w.decorations = d.decorations;
  w.always_on_top = d.always_on_top;
  w.skip_taskbar = d.skip_taskbar;
  w.min_size = d.min_size;
  w.content_protected = true;
  return w;
}

shell::WindowOptions window_options(std::string_view label) {
  const auto* entry = find_window_entry(label);
  if (!entry) throw std::logic_error(fmt::format("the window {} is not in the window table", label));
  // Passes the caller's full label rather than `entry->label`, which for a detached note is just
  // the prefix shared by every note.
  return window_options(*entry, std::string(label));
}

}  // namespace vrix::desktop
