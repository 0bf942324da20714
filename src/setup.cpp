#include "setup.hpp"

namespace vrix {

Result<void> setup_app(shell::Application&) {
  // The shared state objects, the databases and the start-up window work join here, in their fixed
  // order, as their subsystems are built.
  return {};
}

}  // namespace vrix
