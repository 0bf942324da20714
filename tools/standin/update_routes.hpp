#pragma once
// The release files of the updater on a stand-in `Server`:
//
//   GET /desktop/latest.json                  the release manifest naming the two files below
//   GET /desktop/vrix-update.tar.gz           the archive of the program folder
//   GET /desktop/vrix-update.tar.gz.minisig   its minisign signature
//
// The release can be changed while the server runs; tests script other replies on the same routes
// with `Server::queue` or `Server::reply`.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server.hpp"

namespace vrix::standin {

inline constexpr const char* kManifestPath = "/desktop/latest.json";
inline constexpr const char* kArchivePath = "/desktop/vrix-update.tar.gz";
inline constexpr const char* kSignaturePath = "/desktop/vrix-update.tar.gz.minisig";

struct ReleaseFiles {
  std::string version = "1.3.4";
  std::optional<std::string> notes;
  std::string platform;   // the manifest's platform key, e.g. "linux-x86_64"
  std::string archive;    // the archive's bytes
  std::string signature;  // the text of its signature file
};

class UpdateRelease {
 public:
  void set(ReleaseFiles files);
  ReleaseFiles get() const;

 private:
  mutable std::mutex mutex_;
  ReleaseFiles files_;
};

// The manifest text for `files` with its download URLs under `base_url`.
std::string manifest_json(const ReleaseFiles& files, const std::string& base_url);

void install_update_routes(Server& server, std::shared_ptr<UpdateRelease> release);

}  // namespace vrix::standin
