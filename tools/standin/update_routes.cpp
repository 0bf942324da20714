/*
 * Answers three GET routes from one shared release, guarded by a mutex. Every handler copies the
 * release out when its request arrives, so a newly set release shows from the next request on.
 */
#include "update_routes.hpp"

#include <nlohmann/json.hpp>

namespace vrix::standin {

void UpdateRelease::set(ReleaseFiles files) {
  std::lock_guard l(mutex_);
  files_ = std::move(files);
}

ReleaseFiles UpdateRelease::get() const {
  std::lock_guard l(mutex_);
  return files_;
}

std::string manifest_json(const ReleaseFiles& files, const std::string& base_url) {
  // Keeps keys in insertion order, so the text starts with `version`; plain `json` would sort
  // them.
  nlohmann::ordered_json m;
  m["version"] = files.version;
  m["notes"] = files.notes ? nlohmann::ordered_json(*files.notes) : nlohmann::ordered_json(nullptr);
  m["pub_date"] = "2026-12-01T09:00:00Z";
  m["platforms"][files.platform] = {{"url", base_url + kArchivePath}, {"signature", base_url + kSignaturePath}};
  return m.dump(2);
}

void install_update_routes(Server& server, std::shared_ptr<UpdateRelease> release) {
  // Read once and captured by value: a later change of the server's address would not reach the
  // manifest's links.
  std::string base = server.base_url();
  server.on("GET", kManifestPath, [release, base](const RecordedRequest&) {
    return Reply::json(200, manifest_json(release->get(), base));
  });
  server.on("GET", kArchivePath, [release](const RecordedRequest&) {
    Reply r;
    r.body = release->get().archive;
    r.with_header("Content-Type", "application/gzip");
    return r;
  });
  server.on("GET", kSignaturePath, [release](const RecordedRequest&) {
    Reply r;
    r.body = release->get().signature;
    r.with_header("Content-Type", "text/plain");
    return r;
  });
}

}  // namespace vrix::standin
