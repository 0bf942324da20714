#pragma once
// The application's resource directory: the files shipped beside the executable (native-bin with the
// system-audio capture executable, the PDF engine, icons).
//
// It is the development variable VRIX_DEV_RESOURCE_DIR when that is set and not empty; otherwise the
// folder "resources" next to the folder of the running executable: <prefix>/bin/vrix finds
// <prefix>/resources, and the build tree's <build>/src/vrix finds <build>/resources, where the build
// puts native-bin/audiotee.
#include <filesystem>

#include "base/config.hpp"
#include "base/result.hpp"

namespace vrix::shell {

// Fails with a text saying why the running executable could not be found. Any thread; reads the
// executable's link in /proc.
Result<std::filesystem::path> resource_dir(const Config& config);

}  // namespace vrix::shell
