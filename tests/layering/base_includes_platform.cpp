// Must not compile: base cannot see the platform layer above it.
#include "shell/application.hpp"
