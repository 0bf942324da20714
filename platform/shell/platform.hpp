#pragma once
// The platform backends the application talks to, one typed field each. The composition root builds
// them once (the real ones, or the fakes that development variables select), tests build them from
// their fakes; the application refuses to start while any of them is missing, so every caller can
// use them without asking whether they exist.
//
// The backends themselves say on which thread their functions may run; the struct is filled before
// the plug-ins are initialised and never changes afterwards.
#include <memory>
#include <optional>
#include <string_view>

namespace vrix {
class Clock;
}
namespace vrix::updater {
struct InstallLocation;
}
namespace vrix::shell {
class FileDialog;
}
namespace vrix::pdf {
class PdfEngine;
}

namespace vrix::platform {

namespace audio {
class AudioInput;
}
class Displays;
class Identity;
class Keychain;
class Permissions;
class PrivateCursor;
class ProcessSpawner;
class ScreenTops;
class ShortcutBackend;
class UrlOpener;

struct Platform {
  std::shared_ptr<audio::AudioInput> audio_input;
  std::shared_ptr<Displays> displays;
  std::shared_ptr<Keychain> keychain;
  std::shared_ptr<UrlOpener> opener;
  std::shared_ptr<ShortcutBackend> shortcuts;
  std::shared_ptr<Permissions> permissions;
  std::shared_ptr<Identity> identity;
  std::shared_ptr<PrivateCursor> private_cursor;
  // Starts the programs the application runs as children.
  std::shared_ptr<ProcessSpawner> spawner;
  // The screens' top areas, where a notch would be.
  std::shared_ptr<ScreenTops> screen_tops;
  // Where the program is installed, which the updater replaces.
  std::shared_ptr<const updater::InstallLocation> install_location;
  // Wall and monotonic time for the lifetimes and schedules that tests drive by hand.
  std::shared_ptr<Clock> clock;
  // The file-open dialog the pages ask for.
  std::shared_ptr<shell::FileDialog> file_dialog;
  // Reads and draws the PDFs an import picks.
  std::shared_ptr<pdf::PdfEngine> pdf_engine;
};

// The name of the first backend that is missing, or nothing when every one is there.
std::optional<std::string_view> missing_backend(const Platform& platform);

}  // namespace vrix::platform
