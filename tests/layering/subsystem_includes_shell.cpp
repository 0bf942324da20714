// Must not compile: of the shell at the root of the application, a subsystem sees only the command
// vocabulary, not the dispatcher that calls it.
#include "dispatcher.hpp"
