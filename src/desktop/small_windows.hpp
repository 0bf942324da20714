#pragma once
// The windows beside the overlay panels: the background-brightness popover next to the main bar
// ("hubbrightness"), one window per detached note ("detached-note-{id}") and the what's-new window
// ("whatsnew"). None of them touches the docked windows or the overlay memory.
//
// Threads: the openers are runtime tasks whose window work is one main-thread closure (finishing
// steps posted after it); the rest runs on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/async/asio.hpp"
#include "base/result.hpp"
#include "desktop/window_table.hpp"
#include "shell/application.hpp"

namespace vrix::desktop {

inline constexpr const char* kInvalidNoteId = "invalid_note_id";
inline constexpr double kMaxWindowSide = 16384;

// Where the popover goes, in logical points: right of the bar's content and centred on it; none
// when "main" is missing or cannot be measured.
std::optional<std::pair<double, double>> hub_brightness_position(shell::Application& app, double content_center_y,
                                                                 double content_right_x);
asio::awaitable<Result<void>> open_hub_brightness_window(std::shared_ptr<shell::Application> app, double content_center_y,
                                                         double content_right_x);
void close_hub_brightness_window(shell::Application& app);

// A note id may only be what our note ids are made of: 1 to 64 letters, digits and hyphens.
bool valid_note_id(std::string_view id);
struct DetachedNote {
  std::string note_id;
  std::optional<std::string> title;
  std::optional<double> width, height;
};
shell::WindowOptions detached_note_window_options(const DetachedNote& note);
asio::awaitable<Result<void>> open_detached_note_window(std::shared_ptr<shell::Application> app, DetachedNote note);
// Closes (destroys) the note's window when there is one; nothing else.
void close_detached_note_window(shell::Application& app, std::string_view note_id);

shell::WindowOptions whats_new_window_options();
asio::awaitable<Result<void>> open_whats_new_window(std::shared_ptr<shell::Application> app);
void close_whats_new_window(shell::Application& app);

}  // namespace vrix::desktop
