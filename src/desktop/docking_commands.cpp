/*
 * Exposes the docking functions to the pages as named commands. Each command fetches the shared
 * `DockState` from its context; those that close, drag or lay out windows pass their work through
 * `on_main`, the two that open a window are coroutines, and the state query only reads the flags
 * under the lock. Apart from that query, success answers null. The `window` argument is decoded
 * before a drag command runs, so the handlers see only valid kinds.
 */
#include "desktop/docking_commands.hpp"

#include "desktop/dockable_windows.hpp"
#include "desktop/docking.hpp"

namespace vrix {

// A value that is not a string and a string that is no known name get different error texts.
Result<desktop::DockWindow> ArgDecoder<desktop::DockWindow>::decode(const json::Value& v, const ArgSite&) {
  if (!v.is_string()) return fail("expected a string naming a dockable window");
  // Needs the string check above, since `get_ref` throws on a value of another type.
  const auto& name = v.get_ref<const std::string&>();
  if (auto w = desktop::dock_window_from_name(name)) return *w;
  return fail(desktop::unknown_dock_window_text(name));
}

}  // namespace vrix

namespace vrix::desktop {

// An error of `f` becomes the command's error. The callers' lambdas capture locals by reference,
// which holds only because `call` waits for the work to finish; a posted task would outlive them.
Result<json::Text> on_main(CommandContext& ctx, const std::function<Result<void>()>& f) {
  VRIX_TRY(ctx.app().main_thread().call(f));
  return json::Text::null();
}

namespace {

// Showing the window is awaited rather than run through `on_main`, so this is a coroutine and
// needs an async entry in the table.
asio::awaitable<Result<json::Text>> open_listen_window(CommandContext& ctx) {
  auto app = ctx.app_handle();
  auto dock = ctx.state<DockState>();
  VRIX_CO_TRY_VOID(co_await show_listen_window(std::move(app), std::move(dock)));
  co_return json::Text::null();
}

asio::awaitable<Result<json::Text>> open_input_window(CommandContext& ctx) {
  auto app = ctx.app_handle();
  auto dock = ctx.state<DockState>();
  VRIX_CO_TRY_VOID(co_await show_input_window(std::move(app), std::move(dock)));
  co_return json::Text::null();
}

Result<json::Text> close_listen_window(CommandContext& ctx) {
  auto dock = ctx.state<DockState>();
  return on_main(ctx, [&] { return hide_listen_window(ctx.app(), *dock); });
}

Result<json::Text> close_input_window(CommandContext& ctx) {
  auto dock = ctx.state<DockState>();
  return on_main(ctx, [&] { return hide_input_window(ctx.app(), *dock); });
}

// Needs no main thread because it touches no window. With only "input" docked the answer is
// {"context": false, "input": true, "listen": false}.
Result<json::Text> dock_get_state(CommandContext& ctx) {
  auto dock = ctx.state<DockState>();
  auto record = VRIX_TRY(dock->lock());
  json::Record out;
  out["context"] = record->context_docked;
  out["input"] = record->input_docked;
  out["listen"] = record->listen_docked;
  return json::Text(out);
}

// Shared by the start and move commands. The field names are the JSON keys, so "mouseX" fills
// `mouse_x`; both coordinates are physical pixels, as the drag functions expect.
struct DragArgs {
  DockWindow window = DockWindow::listen;
  double mouse_x = 0;
  double mouse_y = 0;
  static constexpr auto fields = std::tuple{field("window", &DragArgs::window), field("mouseX", &DragArgs::mouse_x),
                                            field("mouseY", &DragArgs::mouse_y)};
};

// Carries no pointer, because the end of a drag goes by the docked flag that the last move left.
struct DragEndArgs {
  DockWindow window = DockWindow::listen;
  static constexpr auto fields = std::tuple{field("window", &DragEndArgs::window)};
};

Result<json::Text> dock_drag_start_command(CommandContext& ctx, const DragArgs& a) {
  auto dock = ctx.state<DockState>();
  return on_main(ctx, [&] { return dock_drag_start(ctx.app(), *dock, a.window, a.mouse_x, a.mouse_y); });
}

Result<json::Text> dock_drag_move_command(CommandContext& ctx, const DragArgs& a) {
  auto dock = ctx.state<DockState>();
  return on_main(ctx, [&] { return dock_drag_move(ctx.app(), *dock, a.window, a.mouse_x, a.mouse_y); });
}

Result<json::Text> dock_drag_end_command(CommandContext& ctx, const DragEndArgs& a) {
  auto dock = ctx.state<DockState>();
  return on_main(ctx, [&] { return dock_drag_end(ctx.app(), *dock, a.window); });
}

// Changes no docked flag; it only places the windows again from the present state.
Result<json::Text> dock_reflow(CommandContext& ctx) {
  auto dock = ctx.state<DockState>();
  return on_main(ctx, [&] { return dock_layout(ctx.app(), *dock); });
}

// The string is the name of the command and need not match the function: the drag handlers end in
// `_command` because `dock_drag_start` and its siblings are already functions of this namespace.
constexpr CommandEntry kDockingCommands[] = {
    async_command<open_listen_window>("open_listen_window", Owner::desktop),
    async_command<open_input_window>("open_input_window", Owner::desktop),
    sync_command<close_listen_window>("close_listen_window", Owner::desktop),
    sync_command<close_input_window>("close_input_window", Owner::desktop),
    sync_command<dock_get_state>("dock_get_state", Owner::desktop),
    sync_command<dock_drag_start_command>("dock_drag_start", Owner::desktop),
    sync_command<dock_drag_move_command>("dock_drag_move", Owner::desktop),
    sync_command<dock_drag_end_command>("dock_drag_end", Owner::desktop),
    sync_command<dock_reflow>("dock_reflow", Owner::desktop),
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const CommandEntry> docking_commands() { return kDockingCommands; }

}  // namespace vrix::desktop
