// vrix-standin: the local stand-in for the product's web service, for trying the program without it.
//
//   vrix-standin [--port N] [--token TOKEN]
//
// Prints the base URL to hand to the program as VRIX_API_URL_DEV, then serves until interrupted.
// --token makes TOKEN a valid session token from the start.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server.hpp"
#include "service.hpp"

int main(int argc, char** argv) {
  unsigned short port = 0;
  auto model = std::make_shared<vrix::standin::AccountModel>();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = static_cast<unsigned short>(std::atoi(argv[++i]));
    } else if (a == "--token" && i + 1 < argc) {
      model->add_token(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--token TOKEN]\n", argv[0]);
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
  std::printf("%s\n", server.base_url().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  server.stop();
  return 0;
}
