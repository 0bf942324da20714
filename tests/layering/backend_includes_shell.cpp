// Must not compile: a backend below the shell cannot see it.
#include "shell/application.hpp"
