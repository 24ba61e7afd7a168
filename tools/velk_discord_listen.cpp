// velk-discord-listen DIR: listens in the Discord client's place at
// "DIR/discord-ipc-0" and prints every frame it receives as one line, its
// opcode, a space and its payload, until interrupted. With
// XDG_RUNTIME_DIR=DIR, the game's presence talks to it.
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "velk/testing/fake_discord_client.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velk-discord-listen DIR\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Blocked before the listener's thread starts, so that only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    velk::testing::FakeDiscordClient client(std::filesystem::path(argv[1]) / "discord-ipc-0");
    client.on_frame([](const velk::testing::DiscordFrame& f) {
      std::printf("%u %s\n", f.opcode, f.payload.c_str());
      std::fflush(stdout);
    });
    std::fprintf(stderr, "listening at %s\n", client.path().c_str());
    int sig = 0;
    sigwait(&signals, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velk-discord-listen: %s\n", e.what());
    return 1;
  }
  return 0;
}
