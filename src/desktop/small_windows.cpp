/*
 * Opens, places and closes three kinds of small window: the brightness popover, detached notes and
 * the what's-new notice. The openers pass their window work to run_window_work and first deal with
 * a window that already exists, then build one from the window table's options. The popover and
 * the notice take their position from the main bar, and both still open when the bar cannot be
 * measured. Closing hides the popover but closes the other two.
 */
#include "desktop/small_windows.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "base/json.hpp"
#include "desktop/docking.hpp"
#include "desktop/open_or_focus.hpp"
#include "desktop/overlay_panels.hpp"
#include "desktop/window_appearance.hpp"
#include "desktop/window_placement.hpp"
#include "desktop/window_table.hpp"
#include "desktop/window_visibility.hpp"

namespace vrix::desktop {

namespace {

// When no position can be worked out, the window stays where it is and the caller is not told.
void place_popover(shell::Application& app, shell::Window& window, double centre_y, double right_x) {
  if (auto at = hub_brightness_position(app, centre_y, right_x)) (void)window.set_position(at->first, at->second);
}

// A logical side the window system can take: any JSON number, held to 1 … 16384 points.
double window_side(std::optional<double> given, double otherwise) {
  if (!given) return otherwise;
  // clamp would hand NaN back, as both of its comparisons are false, so NaN takes the fallback
  // here. Infinity becomes 16384 and -5 becomes 1.
  if (std::isnan(*given)) return otherwise;
  return std::clamp(*given, 1.0, kMaxWindowSide);
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9" and a space "%20". The cast to unsigned char
// matters: isalnum is undefined for negative values other than EOF.
std::string percent_encoded(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out.push_back(static_cast<char>(c));
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace

std::optional<std::pair<double, double>> hub_brightness_position(shell::Application& app, double centre_y, double right_x) {
  auto main = app.window(kMainWindow);
  if (!main) return std::nullopt;
  auto scale = main->scale_factor();
  auto position = main->outer_position();
  if (!scale || !position) return std::nullopt;
  // The window's position is divided by the scale before the logical offsets are added. At (200,
  // 100) with scale 2, right_x 300 and centre_y 50, x is 100 + 300 + 10 = 410 and y is 50 + 50 -
  // 20 = 80.
  const double s = usable_scale(*scale);
  return std::pair{position->x / s + right_x + 10, position->y / s + centre_y - 20};
}

asio::awaitable<Result<void>> open_hub_brightness_window(std::shared_ptr<shell::Application> app, double centre_y,
                                                         double right_x) {
  return run_window_work(app, [app, centre_y, right_x]() -> Result<void> {
    if (auto w = app->window(kHubBrightnessWindow)) {
      // Placed again on each opening, before it is shown, because the bar or its content may have
      // moved since.
      place_popover(*app, *w, centre_y, right_x);
      (void)w->show();
      return {};
    }
    auto built = VRIX_TRY(app->windows().create(window_options(kHubBrightnessWindow)));
    // The overlay finishing steps without the focus and without the visibility event.
    return post_window_step(app, built, [centre_y, right_x](shell::Application& a, const std::shared_ptr<shell::Window>& w) {
      place_popover(a, *w, centre_y, right_x);
      present_overlay_window(a, w);
      if (auto main = a.window(kMainWindow)) attach_child_window(main, w);
    });
  });
}

// Hidden rather than closed, so the next opening can reuse the window.
void close_hub_brightness_window(shell::Application& app) { hide_window(app, kHubBrightnessWindow); }

bool valid_note_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// The route is given twice: percent-encoded in the URL, and unencoded in the script that sets the
// hash. The window table must hold an entry for the note prefix, since the lookup is dereferenced
// directly. A missing title, width or height keeps the table's value.
shell::WindowOptions detached_note_window_options(const DetachedNote& note) {
  const std::string route = "#/detached-note?noteId=" + note.note_id;
  auto w = window_options(*find_window_entry(kDetachedNotePrefix), kDetachedNotePrefix + note.note_id);
  w.url = "/#/detached-note?noteId=" + percent_encoded(note.note_id);
  // The hash as a JSON string literal: nothing in the id can end the text and run as script.
  w.initial_script = fmt::format("window.location.hash = {};", json::write(json::Value(route)));
  if (note.title) w.title = *note.title;
  w.width = window_side(note.width, w.width);
  w.height = window_side(note.height, w.height);
  return w;
}

asio::awaitable<Result<void>> open_detached_note_window(std::shared_ptr<shell::Application> app, DetachedNote note) {
  // Checked before the options are built, because the id becomes part of the window's label, URL
  // and script.
  if (!valid_note_id(note.note_id)) co_return fail(kInvalidNoteId);
  auto options = detached_note_window_options(note);
  auto work = run_window_work(app, [app, options]() -> Result<void> {
    // Never a panel, a child of "main" or reported: a free window of its own.
    VRIX_TRY(open_or_focus_then_finish(app, options, [](shell::Application&, const std::shared_ptr<shell::Window>& w) {
      make_window_transparent(*w);
      (void)w->show();
      (void)w->set_focus();
    }));
    return {};
  });
  co_return co_await std::move(work);
}

void close_detached_note_window(shell::Application& app, std::string_view note_id) {
  if (auto w = app.window(kDetachedNotePrefix + std::string(note_id))) (void)w->close();
}

shell::WindowOptions whats_new_window_options() { return window_options(kWhatsNewWindow); }

asio::awaitable<Result<void>> open_whats_new_window(std::shared_ptr<shell::Application> app) {
  return run_window_work(app, [app]() -> Result<void> {
    // An open notice only gets the focus; neither it nor the bar is moved.
    if (auto w = app->window(kWhatsNewWindow)) {
      (void)w->set_focus();
      return {};
    }
    auto options = whats_new_window_options();
    // By the bar rather than centred on the screen, where the bar starts: the notice must not hide
    // the bar's buttons.
    if (auto main = app->window(kMainWindow)) {
      auto bar = bar_area(*main);
      auto work = work_area_of(*main);
      // Without both measurements the table's own placement stands.
      if (bar && work) {
        const Placement at = place_by_bar(*bar, options.width, options.height, work, 10, options.height);
        // The placement may also ask the bar to move; only its y changes, so its present x is
        // passed back.
        if (at.bar_y) (void)main->set_position(bar->x, *at.bar_y);
        // Centring is switched off so that the explicit x and y decide the place.
        options.center = false;
        options.x = at.x;
        options.y = at.y;
      }
    }
    VRIX_TRY(app->windows().create(options));
    return {};
  });
}

void close_whats_new_window(shell::Application& app) {
  if (auto w = app.window(kWhatsNewWindow)) (void)w->close();
}

}  // namespace vrix::desktop
