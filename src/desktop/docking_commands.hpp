#pragma once
// The pages' commands of the dockable windows: opening and closing "listen" and "input", the
// docking state, the drag of a dockable window and a new layout.
#include <functional>
#include <span>

#include "command.hpp"
#include "desktop/desktop_states.hpp"

namespace vrix {

// The `window` argument: exactly "context", "input" or "listen".
template <>
struct ArgDecoder<desktop::DockWindow> {
  static constexpr std::string_view page_type = "'context' | 'input' | 'listen'";
  static Result<desktop::DockWindow> decode(const json::Value& v, const ArgSite&);
};

}  // namespace vrix

namespace vrix::desktop {

std::span<const CommandEntry> docking_commands();

// The window work of a synchronous command, on the main thread (a caller elsewhere, such as the
// headless protocol or a test, waits for it there); null or the work's error.
Result<json::Text> on_main(CommandContext& ctx, const std::function<Result<void>()>& f);

}  // namespace vrix::desktop
