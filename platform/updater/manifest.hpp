#pragma once
// The release manifest "latest.json" that the updater endpoint serves:
//
//   {
//     "version": "1.4.0",                      semantic version of the release (required)
//     "notes": "What changed" | null,          release notes (optional)
//     "pub_date": "2026-12-01T09:00:00Z",      publication time (optional, informative)
//     "platforms": {                           one download per platform key "<os>-<arch>"
//       "linux-x86_64": {
//         "url": "https://host/vrix-1.4.0-linux-x86_64.tar.gz",        the archive
//         "signature": "https://host/vrix-1.4.0-linux-x86_64.tar.gz.minisig"  its minisign signature
//       }
//     }
//   }
//
// The archive is a tar file (uncompressed or gzip, xz, zstd or bzip2 compressed) of the program
// folder's content, paths relative to that folder.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "updater/version.hpp"

namespace vrix::updater {

struct Download {
  std::string url;
  std::string signature_url;
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::map<std::string, Download> platforms;
};

Result<Manifest> parse_manifest(std::string_view text);

// The platform key of this build ("linux-x86_64", "linux-aarch64").
std::string current_platform_key();

}  // namespace vrix::updater
