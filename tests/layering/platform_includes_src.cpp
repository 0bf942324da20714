// Must not compile: the platform layer cannot see the application above it.
#include "account/settings.hpp"
