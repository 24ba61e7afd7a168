// velk-patchserver DIR: serves the patch repository in DIR (as velk-mkgame
// --patch-repo writes it) over HTTPS on 127.0.0.1. Prints its base URL and
// the path of its trust file (the PEM to pass as --trust), then one line per
// answered request ("GET /lang_de/files.js 200"). SIGTERM or SIGINT ends it.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <pthread.h>

#include "velk/testing/https_test_server.hpp"
#include "velk/testing/patch_repository.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: velk-patchserver DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / "repo.js", ec)) {
    std::fprintf(stderr, "velk-patchserver: %s: no repo.js\n", dir.string().c_str());
    return 1;
  }
  // The server's threads inherit the mask; only the main thread takes the signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  velk::testing::HttpsTestServer server(dir);
  if (!server.ok()) {
    std::fprintf(stderr, "velk-patchserver: %s\n", server.error().c_str());
    return 1;
  }
  server.set_base_placeholder(std::string(velk::testing::PATCH_REPOSITORY_PLACEHOLDER));
  std::mutex out;
  server.set_on_request([&out](const velk::testing::HttpsLogEntry& e) {
    std::lock_guard lock(out);
    std::printf("%s %s %d\n", e.method.c_str(), e.path.c_str(), e.status);
    std::fflush(stdout);
  });
  {
    std::lock_guard lock(out);
    std::printf("%s\n%s\n", server.base_url().c_str(), server.trust_file().string().c_str());
    std::fflush(stdout);
  }
  int signal = 0;
  sigwait(&stop_signals, &signal);
  server.set_on_request({});
  return 0;
}
