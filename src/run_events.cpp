#include "run_events.hpp"

namespace vrix {

void on_run_event(shell::Application&, const shell::RunEvent&) {
  // Exit, exit-request and reopen handling joins here with the sessions and windows it acts on.
}

}  // namespace vrix
