#pragma once
#include <string>

namespace vrix::uuid {

// A random (version 4) UUID in lower-case hexadecimal with hyphens, from the system's randomness.
std::string v4();

}  // namespace vrix::uuid
