// vrix-standin: the local stand-in for the product's web service, for trying the program without it.
//
//   vrix-standin [--port N] [--token TOKEN]
//                [--release VERSION ARCHIVE [--signature FILE] [--notes TEXT]]
//
// Prints the base URL to hand to the program as VRIX_API_URL_DEV, then serves until interrupted.
// --token makes TOKEN a valid session token from the start.
// --release publishes ARCHIVE (a tar of the program folder) as VERSION on the updater's routes, with
// the minisign signature FILE; without --signature it is signed with a key pair made for this run
// only, and the public key setting to build the program with is printed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fstream>
#include <sstream>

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
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = static_cast<unsigned short>(std::atoi(argv[++i]));
    } else if (a == "--token" && i + 1 < argc) {
      model->add_token(argv[++i]);
    } else if (a == "--release" && i + 2 < argc) {
      release_version = argv[++i];
      release_archive = argv[++i];
    } else if (a == "--signature" && i + 1 < argc) {
      release_signature = argv[++i];
    } else if (a == "--notes" && i + 1 < argc) {
      release_notes = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--port N] [--token TOKEN] [--release VERSION ARCHIVE [--signature FILE] [--notes TEXT]]\n",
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
  std::printf("%s\n", server.base_url().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  server.stop();
  return 0;
}
