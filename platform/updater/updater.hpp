#pragma once
// The updater: asks the release-manifest endpoint whether a newer version is published, downloads its
// archive while reporting each received piece, verifies the archive's minisign signature against the
// build-time public key, and installs it in place of the program folder (see install.hpp).
//
// Threads: `create` anywhere. `check` and `download_and_install` run on the runtime and await the
// network; the download's callbacks run on the runtime's threads, and the verification and the
// install run on its blocking pool while the coroutine waits.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/async/asio.hpp"
#include "shell/config.hpp"
#include "base/async/runtime.hpp"
#include "updater/install.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

namespace vrix::http {
class Engine;
}

namespace vrix::updater {

struct Update {
  std::string version;          // the offered version, as the manifest writes it
  std::string current_version;
  std::optional<std::string> body;  // release notes
  Download download;
};

class Updater {
 public:
  // Called with the length of each received piece and the total length when the server gave one.
  using OnChunk = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
  using OnDownloaded = std::function<void()>;

  // Fails when the settings hold no endpoint, no usable public key, or a bad current version. The
  // requests go through `http`.
  static Result<Updater> create(const shell::UpdaterSettings& settings, const std::string& current_version,
                                InstallLocation location, async::Runtime& runtime, std::shared_ptr<http::Engine> http);

  // The newer release, or nothing when the published version is not newer than ours.
  asio::awaitable<Result<std::optional<Update>>> check() const;

  // Downloads the update's archive (calling `on_chunk` per piece and `on_downloaded` once the body has
  // ended), verifies it and installs it. The installed program is only touched once every check has
  // passed.
  asio::awaitable<Result<void>> download_and_install(const Update& update, OnChunk on_chunk,
                                                     OnDownloaded on_downloaded) const;

  const InstallLocation& location() const { return location_; }

 private:
  Updater(std::vector<std::string> endpoints, PublicKey key, Version current, std::string current_text,
          InstallLocation location, async::Runtime& runtime, std::shared_ptr<http::Engine> http)
      : endpoints_(std::move(endpoints)), key_(key), current_(std::move(current)), current_text_(std::move(current_text)),
        location_(std::move(location)), runtime_(&runtime), http_(std::move(http)) {}

  std::vector<std::string> endpoints_;
  PublicKey key_;
  Version current_;
  std::string current_text_;
  InstallLocation location_;
  async::Runtime* runtime_;
  std::shared_ptr<http::Engine> http_;
};

}  // namespace vrix::updater
