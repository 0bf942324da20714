#include "updater/updater.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/http.hpp"
#include "base/log.hpp"

namespace vrix::updater {

namespace {

constexpr const char* kTarget = "app_lib::updater";

// The manifest and the signature are small; the archive may be large on a slow line, so it has no
// total limit, only one on silence, and a size bound of its own. File hosts redirect to their
// storage, so these requests follow redirects (never from https to http); they carry no credential.
constexpr std::uint64_t kMaxArchiveBytes = 1024ull * 1024 * 1024;

http::Client small_file_client(std::shared_ptr<http::Engine> engine) {
  http::Limits limits{.total = std::chrono::seconds(30), .connect = std::chrono::seconds(10)};
  limits.follow_redirects = true;
  return http::Client(std::move(engine), limits);
}
http::Client archive_client(std::shared_ptr<http::Engine> engine) {
  http::Limits limits{.connect = std::chrono::seconds(10), .idle = std::chrono::seconds(60)};
  limits.max_body = kMaxArchiveBytes;
  limits.follow_redirects = true;
  return http::Client(std::move(engine), limits);
}

std::optional<std::uint64_t> content_length(const http::Headers& headers) {
  auto v = http::find_header(headers, "content-length");
  if (!v) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return n;
}

// What the blocking steps work on, kept in the awaiting coroutine's frame. The jobs capture only a
// pointer to it and return a plain number: GCC 12 destroys non-trivial captures and std::expected
// results twice when they travel through the blocking pool's coroutine.
struct BlockingSteps {
  std::filesystem::path archive;
  Signature signature;
  PublicKey key;
  const StagingFolder* staging;
  InstallLocation location;
  std::optional<std::string> error;

  int verify() {
    if (auto r = verify_file(archive, signature, key); !r) error = r.error().text;
    return 0;
  }
  int install() {
    if (auto r = install_staged_archive(*staging, location); !r) error = r.error().text;
    return 0;
  }
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

Result<Updater> Updater::create(const shell::UpdaterSettings& settings, const std::string& current_version,
                                InstallLocation location, async::Runtime& runtime, std::shared_ptr<http::Engine> http) {
  if (settings.endpoints.empty()) return fail("the updater has no release endpoint configured");
  auto key = VRIX_TRY(parse_public_key_setting(settings.pubkey));
  auto current = parse_version(current_version);
  if (!current) return fail("the running program has an " + current.error().text);
  return Updater(settings.endpoints, key, std::move(*current), current_version, std::move(location), runtime, std::move(http));
}

asio::awaitable<Result<std::optional<Update>>> Updater::check() const {
  std::string last_error;
  const http::Client client = small_file_client(http_);
  for (const auto& endpoint : endpoints_) {
    http::Request request;
    request.url = endpoint;
    auto reply = co_await client.send(std::move(request));
    if (!reply) {
      last_error = "Could not fetch the release manifest: " + reply.error().text;
      continue;
    }
    if (!reply->success()) {
      last_error = "Release manifest request failed with status: " + http::status_text(reply->status);
      continue;
    }
    VRIX_CO_TRY(auto manifest, parse_manifest(reply->body));
    if (manifest.version <= current_) co_return std::optional<Update>();
    auto platform = current_platform_key();
    auto download = manifest.platforms.find(platform);
    if (download == manifest.platforms.end())
      co_return fail(fmt::format("the release {} has no download for {}", manifest.version.text(), platform));
    co_return std::optional<Update>(Update{manifest.version.text(), current_text_, manifest.notes, download->second});
  }
  co_return fail(last_error);
}

// GCC 12 at -O2 takes Asio's coroutine-frame allocation in this function (its own, matching
// operator new and delete) for a mismatched new/delete pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Result<void>> Updater::download_and_install(const Update& update, OnChunk on_chunk,
                                                            OnDownloaded on_downloaded) const {
  // Prepared first: when the update could not be installed anyway, nothing is downloaded.
  VRIX_CO_TRY(auto staging, StagingFolder::create(location_));

  const http::Client small = small_file_client(http_);
  http::Request sig_request;
  sig_request.url = update.download.signature_url;
  auto sig_reply = co_await small.send(std::move(sig_request));
  if (!sig_reply) co_return fail("Could not fetch the update signature: " + sig_reply.error().text);
  if (!sig_reply->success())
    co_return fail("Signature request failed with status: " + http::status_text(sig_reply->status));
  VRIX_CO_TRY(const auto signature, parse_signature(sig_reply->body));

  const http::Client large = archive_client(http_);
  http::Request archive_request;
  archive_request.url = update.download.url;
  VRIX_CO_TRY(auto stream, co_await large.open(std::move(archive_request)));
  if (!stream->success())
    co_return fail("Download request failed with status: " + http::status_text(stream->status()));
  const auto total = content_length(stream->headers());

  const auto archive_path = staging.archive_path();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(archive_path.c_str(), "wbe"));
  if (!file) co_return fail(fmt::format("cannot save the update in {}: {}", archive_path.string(), std::strerror(errno)));
  for (;;) {
    VRIX_CO_TRY(auto piece, co_await stream->next());
    if (!piece) break;
    const std::string& bytes = *piece;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
      co_return fail(fmt::format("cannot save the update in {}: {}", archive_path.string(), std::strerror(errno)));
    on_chunk(bytes.size(), total);
  }
  if (std::fflush(file.get()) != 0 || std::fclose(file.release()) != 0)
    co_return fail(fmt::format("cannot save the update in {}: {}", archive_path.string(), std::strerror(errno)));
  stream.reset();
  on_downloaded();

  // The signature is checked on the whole file before a single entry is unpacked. Both steps block
  // on the disk, so they run on the blocking pool.
  BlockingSteps steps{archive_path, signature, key_, &staging, location_};
  BlockingSteps* job = &steps;
  co_await runtime_->run_blocking([job] { return job->verify(); });
  if (steps.error) co_return fail(*steps.error);
  log::info(kTarget, "[updater] signature of {} verified (key {})", update.version, key_id_text(key_.key_id));

  co_await runtime_->run_blocking([job] { return job->install(); });
  if (steps.error) co_return fail(*steps.error);
  co_return Result<void>();
}
#pragma GCC diagnostic pop

}  // namespace vrix::updater
