// vrix-standin: the local stand-in for the product's web service, for trying the program without it.
//
//   vrix-standin [--port N] [--token TOKEN] [--script FILE] [--record FILE]
//                [--realtime [--realtime-port N] [--realtime-ca FILE] [--realtime-script FILE]]
//                [--release VERSION ARCHIVE [--signature FILE] [--notes TEXT]]
//
// Prints the base URL to hand to the program as VRIX_API_URL_DEV, then serves until interrupted.
// --token makes TOKEN a valid session token from the start.
// --script queues the replies of FILE on their routes, in order (see chat_routes.hpp for its form);
// a route answers its default once its queue is used up.
// --record appends each request received to FILE as one JSON line (method, path, headers in the
// order received, body).
// --realtime also starts the realtime stand-in (WebSocket over TLS) and prints, after the base URL,
// its origin (VRIX_DEV_REALTIME_URL) and the certificate file to trust (VRIX_DEV_CA_FILE), one per
// line. The certificate is made for this run and written to FILE (default: a file in the temporary
// directory); the script (see realtime_server.hpp) says what the stand-in answers.
// --release publishes ARCHIVE (a tar of the program folder) as VERSION on the updater's routes, with
// the minisign signature FILE; without --signature it is signed with a key pair made for this run
// only, and the public key setting to build the program with is printed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "chat_routes.hpp"
#include "realtime_route.hpp"
#include "realtime_server.hpp"
#include "server.hpp"
#include "service.hpp"
#include "update_routes.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign_signer.hpp"

namespace {
std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

int main(int argc, char** argv) {
  unsigned short port = 0;
  auto model = std::make_shared<vrix::standin::AccountModel>();
  const char* release_version = nullptr;
  const char* release_archive = nullptr;
  const char* release_signature = nullptr;
  std::optional<std::string> release_notes;
  bool realtime = false;
  unsigned short realtime_port = 0;
  std::string realtime_ca;
  const char* realtime_script = nullptr;
  const char* reply_script = nullptr;
  const char* record_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = static_cast<unsigned short>(std::atoi(argv[++i]));
    } else if (a == "--token" && i + 1 < argc) {
      model->add_token(argv[++i]);
    } else if (a == "--script" && i + 1 < argc) {
      reply_script = argv[++i];
    } else if (a == "--record" && i + 1 < argc) {
      record_file = argv[++i];
    } else if (a == "--realtime") {
      realtime = true;
    } else if (a == "--realtime-port" && i + 1 < argc) {
      realtime_port = static_cast<unsigned short>(std::atoi(argv[++i]));
    } else if (a == "--realtime-ca" && i + 1 < argc) {
      realtime_ca = argv[++i];
    } else if (a == "--realtime-script" && i + 1 < argc) {
      realtime_script = argv[++i];
    } else if (a == "--release" && i + 2 < argc) {
      release_version = argv[++i];
      release_archive = argv[++i];
    } else if (a == "--signature" && i + 1 < argc) {
      release_signature = argv[++i];
    } else if (a == "--notes" && i + 1 < argc) {
      release_notes = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--port N] [--token TOKEN] [--script FILE] [--record FILE] [--realtime [--realtime-port N] [--realtime-ca FILE] "
                   "[--realtime-script FILE]] [--release VERSION ARCHIVE [--signature FILE] [--notes TEXT]]\n",
                   argv[0]);
      return 2;
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask

  vrix::standin::Server server(port);
  vrix::standin::install_service_routes(server, model);
  if (reply_script) {
    auto text = read_file(reply_script);
    if (!text) {
      std::fprintf(stderr, "cannot read %s\n", reply_script);
      return 2;
    }
    std::string error;
    auto replies = vrix::standin::parse_reply_script(*text, &error);
    if (!replies) {
      std::fprintf(stderr, "%s: %s\n", reply_script, error.c_str());
      return 2;
    }
    for (auto& r : *replies) server.queue(r.method, r.path, std::move(r.reply));
  }
  std::shared_ptr<std::ofstream> record;
  if (record_file) {
    record = std::make_shared<std::ofstream>(record_file, std::ios::app);
    if (!*record) {
      std::fprintf(stderr, "cannot write %s\n", record_file);
      return 2;
    }
    server.on_record([record](const vrix::standin::RecordedRequest& r) {
      *record << vrix::standin::request_record_line(r) << '\n';
      record->flush();
    });
  }
  if (release_version) {
    auto archive = read_file(release_archive);
    if (!archive) {
      std::fprintf(stderr, "cannot read %s\n", release_archive);
      return 2;
    }
    std::string signature;
    if (release_signature) {
      auto text = read_file(release_signature);
      if (!text) {
        std::fprintf(stderr, "cannot read %s\n", release_signature);
        return 2;
      }
      signature = *text;
    } else {
      auto keys = vrix::updater::generate_key_pair();
      signature = keys.sign(*archive, "file:vrix-update.tar.gz");
      std::fprintf(stderr, "updater public key for this run: -DVRIX_UPDATER_PUBKEY=%s\n", keys.public_key_setting().c_str());
    }
    auto release = std::make_shared<vrix::standin::UpdateRelease>();
    release->set({release_version, release_notes, vrix::updater::current_platform_key(), std::move(*archive), signature});
    vrix::standin::install_update_routes(server, release);
    std::fprintf(stderr, "updater endpoint: -DVRIX_UPDATER_ENDPOINT=%s%s\n", server.base_url().c_str(),
                 vrix::standin::kManifestPath);
  }
  std::unique_ptr<vrix::standin::RealtimeServer> realtime_server;
  if (realtime) {
    std::vector<vrix::standin::ScriptStep> script;
    if (realtime_script) {
      auto text = read_file(realtime_script);
      if (!text) {
        std::fprintf(stderr, "cannot read %s\n", realtime_script);
        return 2;
      }
      std::string error;
      auto parsed = vrix::standin::parse_realtime_script(*text, &error);
      if (!parsed) {
        std::fprintf(stderr, "%s: %s\n", realtime_script, error.c_str());
        return 2;
      }
      script = std::move(*parsed);
    }
    if (realtime_ca.empty())
      realtime_ca = (std::filesystem::temp_directory_path() / ("vrix-realtime-standin-" + std::to_string(getpid()) + ".pem")).string();
    auto secrets = std::make_shared<vrix::standin::RealtimeSecrets>();
    vrix::standin::install_realtime_session_route(server, model, secrets);
    realtime_server = std::make_unique<vrix::standin::RealtimeServer>(realtime_ca, secrets, realtime_port);
    realtime_server->set_script(std::move(script));
    vrix::standin::install_realtime_frames_route(server, *realtime_server);
  }
  std::printf("%s\n", server.base_url().c_str());
  if (realtime_server) std::printf("%s\n%s\n", realtime_server->origin().c_str(), realtime_server->ca_file().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  if (realtime_server) realtime_server->stop();
  server.stop();
  return 0;
}
