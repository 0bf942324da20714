// Must not compile: a subsystem cannot reach back up to one that uses it (the desktop uses the
// account, so the account cannot include the desktop).
#include "desktop/window_table.hpp"
